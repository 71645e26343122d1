// binding_syncresultlist: "JsExt.SyncResultList" brings everything the pupil did offline to the
// server, on the file thread:
//   1. the local result pass: results of homework tasks are folded, task by task, into the
//      summaries the server takes; results outside any task are sent one by one with the
//      request their kind needs (a refused or unanswered one ends this step; it and the rows
//      after it are sent by the next sync);
//   2. the summaries of the touched tasks are posted, one request per task (the weaker of two
//      summaries of a kind is dropped);
//   3. shared dubbings are published, the upload queue's list of recordings is rebuilt, exam
//      scores (unless the companion has sent them) and points records are uploaded;
//   4. once per run of the program the dubbing catalogue's filter lists are fetched.
// Rows are marked uploaded only when the server accepted them. Answer: [true] only when this
// run fetched the filter lists.
#include <map>
#include <set>
#include <vector>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/companion_store.h"
#include "database/stores/result_store.h"
#include "database/stores/sync_store.h"
#include "database/stores/task_store.h"
#include "tavurin/bindings/binding_syncresultlist_internal.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/bindings/result_rows.h"
#include "tavurin/bindings/task_summaries.h"
#include "tavurin/httpclient/httpclient_cartoon.h"
#include "tavurin/httpclient/httpclient_notice.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/httpclient/httpclient_upload.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_syncresultlist {

namespace {

constexpr char kSyncResultList[] = "JsExt.SyncResultList";

using namespace tavresults;
using namespace internal;
using tavbinding::Request;

// ---- Task submissions -----------------------------------------------------------------------

void SubmitTouchedTasks(SyncContext& c, const std::set<int64_t>& touched) {
    // Take-up: the waiting summaries (and prepared results) of each task.
    for (int64_t taskId : touched) c.results.TakeUp(taskId);
    for (int64_t taskId : touched) {
        // Of two summaries of a kind, the weaker one is dropped (the earlier of equals stays);
        // summaries accepted before take part, so a later one that is no better is not sent.
        const std::vector<ResultRow> taken = c.results.TakenUp(taskId);
        std::map<int, const ResultRow*> best;
        std::vector<int64_t> dropped;
        for (const ResultRow& r : taken) {
            auto it = best.find(r.type);
            if (it == best.end()) {
                best[r.type] = &r;
            } else if (r.fraction > it->second->fraction) {
                dropped.push_back(it->second->id);
                it->second = &r;
            } else {
                dropped.push_back(r.id);
            }
        }
        for (int64_t id : dropped) {
            const auto row = c.results.ById(id);
            // An accepted summary that gives way keeps its marks.
            if (row && row->isLocalOnly) MarkRow(c.results, id, false, 1, 0);
        }
        std::vector<int64_t> send;
        for (const ResultRow& r : c.results.TakenUpToSend(taskId)) send.push_back(r.id);
        const SubmitOutcome outcome = SubmitRows(c.runner, c.db, taskId, send, c.base);
        // Without an answer the server is not reachable: the other tasks wait for the next sync.
        if (outcome == SubmitOutcome::kNoReply) break;
    }
}

// ---- Dubbings, exam scores, points -----------------------------------------------------------

void PublishSharedDubbings(SyncContext& c, tavstore::SyncStore& store) {
    for (const tavstore::SharedDubbing& d : store.DubbingsToPublish()) {
        if (d.publicType < 96 || d.publicType > 99) continue;
        const std::string mp3File = StringUtil::Utf8ToAnsi(d.mp3File);
        const std::vector<std::string> pieces = StringUtil::Split(mp3File, "@", true);
        const std::string resultUuid = pieces.size() == 7 ? pieces[0] : std::string();
        httpclient_saveMyCartoonDubResult q(c.base);
        q.setParams(c.sessionKey, static_cast<int>(d.unitId), resultUuid, d.publicType,
                    StringUtil::Utf8ToAnsi(d.publicName), static_cast<float>(d.fraction),
                    StringUtil::Utf8ToAnsi(d.taskTime), c.runner.StorageUrlPrefix() + mp3File,
                    StringUtil::Utf8ToAnsi(d.paramData));
        if (q.doRequest()) {
            if (q.isSuccess()) store.MarkDubbingPublished(d.id);
        } else {
            // No answer: the server clock is taken when the web server answers a ping.
            httpclient_ping ping(c.runner.GetWebBaseUrl());
            if (ping.doRequest() && ping.verifyReply()) c.runner.SetServerTime(ping.serverTime());
        }
    }
}

void UploadExamScores(SyncContext& c, tavstore::SyncStore& store) {
    const std::vector<tavstore::ExamScore> scores = store.ScoresToUpload();
    if (scores.empty()) return;
    // The companion's copy tells which scores it has sent (isUploaded 2) and learns which the
    // client sent, so that each score reaches the server once.
    tavstore::CompanionScores companion(
        StringUtil::AnsiToUtf8(c.runner.GetAppDir() + tavstore::kCompanionDatabaseFile));
    for (const tavstore::ExamScore& s : scores) {
        if (companion.HasSent(c.userId, s)) {
            store.MarkScoreUploaded(s.id);
            c.runner.SetHasUploadTestScore(true);
            continue;
        }
        httpclient_sendEvaluationScore q(c.base);
        q.setParams(c.sessionKey, static_cast<int>(s.paperId), s.paperScore, s.evalScore,
                    StringUtil::Utf8ToAnsi(s.detail), StringUtil::Utf8ToAnsi(s.result),
                    StringUtil::Utf8ToAnsi(s.report), static_cast<int>(s.testId));
        if (!q.doPost() || !q.isSuccess()) return;  // the rest waits for the next sync
        store.MarkScoreUploaded(s.id);
        companion.MarkSent(c.userId, s);
        c.runner.SetHasUploadTestScore(true);
    }
}

void UploadPointRecords(SyncContext& c, tavstore::SyncStore& store) {
    for (const tavstore::PointRecord& p : store.PointRecordsToUpload()) {
        httpclient_sendIntegration q(c.base);
        q.setParams(c.sessionKey, p.remark, static_cast<int>(p.objId), p.fraction, p.createTime,
                    p.integral, p.type);
        if (!q.doRequest()) return;
        // Only a record the server stored is done; a refused one is offered again.
        if (q.getResultState() == 1) store.MarkPointRecordUploaded(p.id);
    }
}

bool RefreshDubbingFilters(TavRunner& runner, const std::string& sessionKey) {
    if (!runner.IsCartoonParamsDue()) return false;
    httpclient_getCartoonParams q(runner.GetServerBaseUrl());
    q.setParams(sessionKey, runner.NewUniqueTimeStamp(), "");
    if (!q.doRequest() || !q.isSuccess()) return false;
    q.getParams();
    runner.MergeCartoonFilters(q.filters());
    runner.SetCartoonParamsDue(false);
    return true;
}

bool SyncResults(TavRunner& runner) {
    const std::string sessionKey = std::to_string(static_cast<uint64_t>(runner.GetSessionKey()));
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen()) {
        tavstore::ResultStore results(db);
        tavstore::SyncStore others(db);
        SyncContext c{
            runner, db, results, runner.GetCurUserId(), sessionKey, runner.GetServerBaseUrl()};
        try {
            std::set<int64_t> touched;
            if (tavstore::TaskStore(db).Exists() && results.Exists())
                touched = RunLocalResultPass(c);
            SubmitTouchedTasks(c, touched);
            PublishSharedDubbings(c, others);
            runner.LoadResultWavList();
            UploadExamScores(c, others);
            UploadPointRecords(c, others);
        } catch (const tavstore::StoreError& e) {
            // The run ends here; what was written stays, the rest waits for the next sync.
            TAV_LOG_ONCE("%s", e.message().c_str());
        }
    }
    return RefreshDubbingFilters(runner, sessionKey);
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(kSyncResultList, tavbinding::RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) { r.ReplyBool(SyncResults(this->runner())); });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_syncresultlist

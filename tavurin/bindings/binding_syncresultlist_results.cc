// binding_syncresultlist: the local result pass of "JsExt.SyncResultList", homework results
// folded into task summaries and results outside any task sent one by one.
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/stores/result_store.h"
#include "tavurin/bindings/binding_syncresultlist_internal.h"
#include "tavurin/bindings/result_rows.h"
#include "tavurin/bindings/task_summaries.h"
#include "tavurin/httpclient/httpclient_contest.h"
#include "tavurin/httpclient/httpclient_upload.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_syncresultlist::internal {

namespace {

constexpr char kContestAlreadySubmitted[] = "关卡已经提交，请不要重复提交";

using namespace tavresults;

// ---- Homework results folded into summaries -------------------------------------------------

// Results of one kind (21 of a type-2 task, 41 of a type-4 task): every result's own item, a
// zero item and a zero row for each unit of the task's list without a result, one summary. A
// type-4 summary carries the average over the listed units (over its results when the task
// lists none); a type-2 summary the last result's fraction. One transaction.
void FoldItems(SyncContext& c, const TaskInfo& task, const std::vector<ResultRow>& rows,
               bool listTask) {
    if (rows.empty()) return;
    const ResultRow& last = rows.back();
    const int kind = last.type;
    tavstore::StoreTransaction transaction(c.db);
    ItemList items;
    std::set<int64_t> done;
    double sum = 0;
    for (const ResultRow& r : rows) {
        items.AddRaw(r.sendData);
        done.insert(r.unitId);
        sum += r.fraction;
        // Folded: the summary carries it from now on.
        MarkRow(c.results, r.id, false, 1, r.state);
    }
    std::set<int64_t> listed;
    for (const TaskUnit& u : task.units) {
        if (!listTask && u.unitType != kind) continue;
        if (!listed.insert(u.unitId).second || done.count(u.unitId)) continue;
        const Item zeroItem{listTask ? "" : "0", u.unitId, kind, "0", ""};
        items.Add(zeroItem);
        ItemList one;
        one.Add(zeroItem);
        tavstore::NewResult zero;
        zero.objId = task.taskId;
        zero.unitId = u.unitId;
        zero.type = kind;
        zero.actionType = last.actionType;
        zero.isLocalOnly = false;
        zero.isUploaded = 1;
        zero.sendData = one.items().front();
        AddResultRow(c.runner, c.results, zero);
    }
    double fraction = last.fraction;
    std::string fractionText = FractionText(static_cast<float>(fraction));
    int64_t account = 0;
    if (listTask) {
        const size_t units = !listed.empty() ? listed.size() : done.size();
        fraction = NumberUtil::RoundToTenth(sum / static_cast<double>(units));
        fractionText = FractionText(fraction);
        account = static_cast<int64_t>(done.size());
    }
    tavstore::NewResult summary;
    summary.resultUuid = TavRunner::CreateUuid();
    summary.objId = task.taskId;
    summary.unitId = last.unitId;
    summary.type = kind;
    summary.actionType = last.actionType;
    summary.fraction = fraction;
    summary.state = kStateWaitingSummary;
    summary.sendData = SummaryJson(kind, fractionText, account, 0, items);
    AddResultRow(c.runner, c.results, summary);
    transaction.Commit();
}

// ---- Results outside any task ---------------------------------------------------------------

enum class Step { kContinue, kStop };

// The question content of an exam answer: the stored text URL-decoded twice, DES-hex.
std::string QuestionContent(const std::string& sendData) {
    const std::string once =
        StringUtil::UrlDecode(StringUtil::Utf8ToAnsi(sendData), StringUtil::kCodePageAcp);
    const std::string twice = StringUtil::UrlDecode(once, StringUtil::kCodePageAcp);
    return DesCipher::EncryptToHex(StringUtil::AnsiToUtf8(twice));
}

bool IsTestType(int type) { return type == 4 || type == 5 || type == 6; }

void MarkResult(SyncContext& c, const ResultRow& r) {
    tavstore::ResultChange sent;
    sent.isLocalOnly = false;
    sent.isUploaded = 1;
    c.results.Change(r.id, sent);
}

// A test result stays local (the page still shows it) but is no longer offered.
void MarkTestResult(SyncContext& c, const ResultRow& r, bool uploaded) {
    tavstore::ResultChange withdrawn;
    withdrawn.isReady = false;
    if (uploaded) withdrawn.isUploaded = 1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        try {
            c.results.Change(r.id, withdrawn);
            break;
        } catch (const tavstore::StoreError&) {
            if (attempt == 3) throw;
            // A back-off: another connection (another process of the program) held the
            // database past its busy wait, and nothing says when it lets go.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    c.runner.SetHasUploadTestScore(true);
}

void MarkRefused(SyncContext& c, const ResultRow& r) {
    tavstore::ResultChange refused;
    refused.isUploaded = -1;
    c.results.Change(r.id, refused);
}

// A sent result the server took: a test result is withdrawn, any other marked uploaded.
void MarkSentResult(SyncContext& c, const ResultRow& r) {
    if (IsTestType(r.type))
        MarkTestResult(c, r, false);
    else
        MarkResult(c, r);
}

// A sent contest result or stage the server took: uploaded and no longer offered.
void MarkContestSent(SyncContext& c, const ResultRow& r) {
    tavstore::ResultChange sent;
    sent.isLocalOnly = false;
    sent.isReady = false;
    sent.isUploaded = 1;
    c.results.Change(r.id, sent);
}

// The outcome of one request: no answer stops the pass, a refusal marks the row and stops it,
// an accepted result is marked by onAccepted and the pass goes on.
Step Finish(SyncContext& c, const ResultRow& r, bool answered, bool accepted,
            const std::function<void()>& onAccepted) {
    if (!answered) return Step::kStop;
    if (!accepted) {
        MarkRefused(c, r);
        return Step::kStop;
    }
    onAccepted();
    return Step::kContinue;
}

// One row as its request sends it: the texts in the system code page, an activity result's
// stage and activity taken out of the row's fields (its kind then says whether it has
// recordings), and the recordings' names.
struct SingleUpload {
    ResultRow r;
    std::string sendData;
    std::string uuid;
    std::string taskTime;
    std::string files;
    int stageId = 0, activityId = 0, resGroup = 0, resId = 0, savedActionType = 0;
    float fraction = 0;
};

SingleUpload PrepareUpload(const SyncContext& c, ResultRow r) {
    SingleUpload u;
    u.sendData = StringUtil::Utf8ToAnsi(r.sendData);
    u.uuid = StringUtil::Utf8ToAnsi(r.resultUuid);
    u.taskTime = StringUtil::Utf8ToAnsi(r.taskTime);
    // An activity result carries its stage and activity; its kind says whether it has recordings.
    if (r.objId < 0) {
        u.stageId = static_cast<int>(-r.objId);
        u.activityId = static_cast<int>(r.unitId);
        u.resGroup = r.type;
        u.resId = r.actionType;
        u.savedActionType = r.actionType;
        r.type = u.sendData.empty() ? 0 : 1;
        r.actionType = 1;
    }
    u.files = u.sendData;
    if ((r.type == 0 || r.type == 1) && r.state != kStateContestStage &&
        r.state != kStateContestResult && u.savedActionType != 88888)
        u.files = RecordingNames(u.uuid, c.userId, u.sendData);
    u.fraction = static_cast<float>(r.fraction);
    u.r = std::move(r);
    return u;
}

// A result outside any task and activity: an exam paper (99999, whole or in part), a paper
// with its parameters (77777), or a plain result.
Step UploadTasklessResult(SyncContext& c, const SingleUpload& u) {
    const ResultRow& r = u.r;
    auto sent = [&] { MarkSentResult(c, r); };
    if (r.actionType == 99999) {
        if (r.fileNo == 1) {
            httpclient_savePaperResult q(c.base);
            q.setParams(c.runner.NewUniqueTimeStamp(), static_cast<int>(r.unitId),
                        QuestionContent(r.sendData), "", r.submitEvalMode);
            const bool answered = q.doPost();
            return Finish(c, r, answered, answered && q.isSuccess(), sent);
        }
        httpclient_saveTempPaperResult q(c.base);
        q.setParams(c.runner.NewUniqueTimeStamp(), static_cast<int>(r.unitId), r.fileNo,
                    QuestionContent(r.sendData), "");
        const bool answered = q.doPost();
        return Finish(c, r, answered, answered && q.isSuccess(), sent);
    }
    if (r.actionType == 77777) {
        httpclient_savePaperResult q(c.base);
        const std::string paramData = StringUtil::Utf8ToAnsi(r.paramData);
        q.setParamsEx(c.runner.NewUniqueTimeStamp(), static_cast<int>(r.unitId),
                      QuestionContent(r.sendData), "", r.submitEvalMode, paramData);
        const bool answered = q.doPost();
        return Finish(c, r, answered, answered && q.isSuccess(), [&] {
            if (r.type == 90 || r.type == 91 || r.type == 92) {
                MarkTestResult(c, r, false);
                const std::string data = std::to_string(q.getData());
                c.runner.UpdateAnswerStr(static_cast<int32_t>(StringUtil::ToInt64(paramData)),
                                         static_cast<int32_t>(r.unitId), data, data);
            } else {
                sent();
            }
        });
    }
    httpclient_sendResult q(c.base);
    q.setParams(c.runner.NewUniqueTimeStamp(), static_cast<int>(r.objId),
                static_cast<int>(r.unitId), r.type, r.actionType, u.fraction, u.uuid, u.taskTime,
                r.state, r.fileNo, u.files);
    const bool answered = q.doPost();
    return Finish(c, r, answered, answered && q.isSuccess(), sent);
}

// Activity, contest and exam-event results.
Step UploadActivityResult(SyncContext& c, const SingleUpload& u) {
    const ResultRow& r = u.r;
    const std::string serviceUrl = StringUtil::Utf8ToAnsi(r.serviceUrl);
    const std::string decodedService = StringUtil::UrlDecode(serviceUrl, StringUtil::kCodePageAcp);
    const bool contest = r.state == kStateContestStage || r.state == kStateContestResult;
    if (!decodedService.empty() && !contest) {
        if (u.savedActionType != 88888) return Step::kContinue;
        httpclient_savePaperResultEvent q(DesCipher::DecryptFromHex(decodedService));
        q.setParams(c.runner.NewUniqueTimeStamp(), static_cast<int>(r.unitId),
                    QuestionContent(r.sendData), "", r.submitEvalMode,
                    StringUtil::Utf8ToAnsi(r.paramData));
        const bool answered = q.doPost();
        return Finish(c, r, answered, answered && q.isSuccess(),
                      [&] { MarkTestResult(c, r, true); });
    }
    auto contestSent = [&] { MarkContestSent(c, r); };
    if (r.state == kStateContestResult) {
        httpclient_sendContestResult q(serviceUrl);
        q.setParams(u.sendData);
        const bool answered = q.doPost();
        return Finish(c, r, answered,
                      answered && (q.isSuccessTrue() ||
                                   q.getMsg() == StringUtil::Utf8ToAnsi(kContestAlreadySubmitted)),
                      contestSent);
    }
    if (r.state == kStateContestStage) {
        httpclient_sendContestStageCache q(serviceUrl);
        q.setParams(static_cast<int>(r.unitId), u.stageId, u.sendData);
        const bool answered = q.doPost();
        return Finish(c, r, answered, answered && q.isSuccessTrue(), contestSent);
    }
    httpclient_sendActivityResult q(c.base);
    q.setParams(c.runner.NewUniqueTimeStamp(), u.activityId, u.stageId, u.resGroup, u.resId, r.type,
                r.actionType, u.fraction, u.uuid, u.taskTime, r.state, r.fileNo, u.files);
    const bool answered = q.doPost();
    return Finish(c, r, answered, answered && q.isSuccess(), [&] { MarkResult(c, r); });
}

// Sends one row with the request of its kind and marks it by the outcome.
Step UploadSingleResult(SyncContext& c, ResultRow row) {
    const SingleUpload u = PrepareUpload(c, std::move(row));
    const ResultRow& r = u.r;
    const bool taskless = r.objId == 0 && r.type != 41 && r.type != 42;
    return taskless ? UploadTasklessResult(c, u) : UploadActivityResult(c, u);
}

}  // namespace

std::set<int64_t> RunLocalResultPass(SyncContext& c) {
    const std::vector<ResultRow> rows = c.results.WaitingForSync();
    std::map<int64_t, std::vector<ResultRow>> byTask;
    std::vector<ResultRow> singles;
    for (const ResultRow& r : rows) (r.objId > 0 ? byTask[r.objId] : singles).push_back(r);

    std::set<int64_t> touched;
    for (const auto& [taskId, taskRows] : byTask) {
        const auto task = LoadTask(c.db, taskId);
        if (!task) continue;  // a task this machine does not know: its results wait
        std::vector<ResultRow> items;
        for (const ResultRow& r : taskRows) {
            if (r.state == kStateWaitingSummary || r.state == kStateRefused) {
                touched.insert(taskId);
            } else if ((task->taskType == 2 && r.type == 21) ||
                       (task->taskType == 4 && r.type == 41)) {
                items.push_back(r);
            } else if (task->taskType == 3 && r.type == 31) {
                touched.insert(taskId);
            }
        }
        if (!items.empty()) {
            FoldItems(c, *task, items, task->taskType == 4);
            touched.insert(taskId);
        }
    }
    for (const ResultRow& r : singles)
        if (UploadSingleResult(c, r) == Step::kStop) break;
    return touched;
}

}  // namespace binding_syncresultlist::internal

// binding_stspeechevaluation: answer parts of unit packages worked off by the evaluation queue
// ("JsExt.StSpeechEvalPartAbc" against list.xml, "JsExt.StNewSpeechEvalPartAbc" against the
// questions of data.json); the jobs answer the page themselves.
#include <rapidjson/document.h>

#include <fstream>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/st/binding_stspeechevaluation.h"
#include "tavurin/bindings/st/st_answer_job.h"
#include "tavurin/bindings/st/st_internal.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_stspeechevaluation {

using namespace internal;
using tav::browser::ListValue;
using tavbinding::Request;

namespace {

// Queues answer parts of unit packages and, when a job's turn comes, scores the recording and
// answers the page. One kind of job finds its record in list.xml and leaves the scoring to
// AnswerPartJob; the other finds its question in data.json and runs its own cloud loop. The
// request handlers reply only when the arguments are malformed or the queue refuses the job. After
// that the job owns the reply and sends it even when scoring threw an exception. Everything a job
// needs travels in its queue record, since the handler has returned by then.
std::string QueueRefusedText() { return Ansi("加入测评队列失败"); }

// Runs either form of the job: taskForm selects ScoreWithFallback with its failure count,
// otherwise ScoreByLength runs. Both fill the same AnswerPartJob, and the reply is built from it
// at the end.
void RunPartAbcJob(TavRunner& host, int32_t jobId, bool taskForm) {
    tavspeech::RunEvalJob(
        host, jobId, [taskForm](TavRunner& runner, const UnitJob& record, const Request& request) {
            AnswerPartJob job{runner};
            job.unitPackage = true;
            job.unitType = record.param1;
            job.unitId = record.param2;
            job.name = record.text1;
            job.key = record.text2;
            // A record of the plain type makes the cast yield null, and model, task and action
            // then stay 0 in the logs.
            if (const auto* ex = dynamic_cast<const EvalJobEx*>(&record); ex && taskForm)
                job.model = ex->ex1, job.task = ex->ex2, job.action = ex->ex3;
            // The count lives in the runner and outlasts a job, so failures of earlier jobs can
            // send this one straight to local scoring.
            if (taskForm) job.failCount = runner.GetStEvalFailCount();
            bool finished = false;
            try {
                // The name comes from the request and becomes part of a path, so it is checked
                // before any path is built from it.
                if (!FileUtil::IsSingleComponent(job.name)) {
                    job.error = tavspeech::BadNameText();
                } else {
                    job.wav = tavspeech::RecordingPath(runner.GetAppDir(), job.name);
                    job.folder =
                        tavspeech::UnitFolder(runner.GetAppDir(), job.unitType, job.unitId);
                    job.record = FindAnswerRecord(job.folder + "list.xml", job.key, false);
                    // When the list cannot be read or the record has no type, nothing is scored
                    // and the page gets the initial 0.0 with an empty error.
                    if (job.record.loaded && !job.record.evalType.empty()) {
                        if (!tavurin::audio::FileExists(job.wav))
                            job.error = Ansi("录音文件读取失败");
                        else if (taskForm)
                            job.ScoreWithFallback();
                        else
                            job.ScoreByLength();
                    }
                }
                // Set as the last step of the try block, so an exception leaves it false and the
                // count is not reset below.
                finished = true;
            } catch (const std::exception&) {
                FailWithErrorCode(job.score, job.error, taskForm ? "do_tavevalEx" : "do_taveval",
                                  tavspeech::CaughtNow());
            }
            // Only a job that ran to its end and reached the limit asks for the reset; after an
            // exception the runner's count stays as it is.
            if (taskForm && finished && job.failCount >= kStFailLimit)
                runner.ResetStEvalFailCountAt(kStFailLimit);
            // Outside the try block, so the page is answered on success, on a bad name and after
            // an exception alike.
            tavspeech::ReplyWithRecordType(request, {job.score, job.record.evalType, job.error});
        });
}

}  // namespace

void do_taveval(TavRunner& runner, int32_t jobId) { RunPartAbcJob(runner, jobId, false); }
void do_tavevalEx(TavRunner& runner, int32_t jobId) { RunPartAbcJob(runner, jobId, true); }

void MessageRouterDelegate::On_SpeechEvalPartAbc(const Request& request, bool wellFormed) {
    if (!wellFormed) {
        // The same three parts as the job's own reply: score, record type and error.
        ReplyTexts(request, {"0.0", "", Ansi("参数错误")});
        return;
    }
    TavRunner& runner = this->runner();
    // When posting fails no job will answer this request, so the refusal has to be sent here.
    if (!tavspeech::PostAnswerPartJob(runner, request, RunnerJob(runner, do_taveval),
                                      RunnerJob(runner, do_tavevalEx)))
        ReplyTexts(request, {"0.0", "", QueueRefusedText()});
}

// Replies here have four parts, as in do_tavevalExEx: score, part id, full score and error. The
// arguments are not read until the request is known to be well formed.
void MessageRouterDelegate::On_NewSpeechEvalPartAbc(const Request& request, bool wellFormed) {
    TavRunner& runner = this->runner();
    if (!wellFormed) {
        ReplyTexts(request, {"0.0", "", "0", Ansi("参数错误")});
        return;
    }
    const ListValue& a = request.args();
    // priority, question id, part id, model, task, action
    const int32_t ex[6] = {a.GetInt(4), a.GetInt(5), a.GetInt(6),
                           a.GetInt(7), a.GetInt(8), a.GetInt(9)};
    // The job reads ex by position: the first three values select the question, the last three go
    // into the log. A change of order must be made in both places.
    if (!runner.PostEvalJobExEx(request.name(), request.browser, RunnerJob(runner, do_tavevalExEx),
                                a.GetInt(2), a.GetInt(1), tavbinding::AnsiStringAt(a, 0),
                                tavbinding::AnsiStringAt(a, 3), ex))
        ReplyTexts(request, {"0.0", "", "", QueueRefusedText()});
}

namespace {

// The defaults are also the result when no question is found: the full score of 0 then turns any
// cloud score into 0.0.
struct Question {
    std::string text;  // system code page
    double fullScore = 0;
    int openEvalType = 0;
    int questionType = 0;
    std::string partIdText;
};

// A missing member, a string such as "5" and a fraction all give 0, so a question without an id
// matches a questionId of 0.
int IntOf(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

// Goes from the part to its actions and their questions, and returns the defaults when the file or
// one of the levels is missing or has the wrong type.
Question FindQuestion(const std::string& dataPath, int32_t priority, int32_t questionId,
                      int32_t partId) {
    Question q;
    std::ifstream in(tavurin::audio::OsPath(dataPath), std::ios::binary);
    if (!in) return q;
    const std::string json((std::istreambuf_iterator<char>(in)), {});
    rapidjson::Document doc;
    tavjson::Parse(doc, json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) return q;
    auto parts = doc.FindMember("partList");
    // An empty list is turned down here because the code below falls back to element 0.
    if (parts == doc.MemberEnd() || !parts->value.IsArray() || parts->value.Empty()) return q;
    size_t index = 0;
    auto ids = doc.FindMember("partIds");
    if (ids != doc.MemberEnd() && ids->value.IsString()) {
        const auto pieces =
            StringUtil::Split(StringUtil::Utf8ToAnsi(ids->value.GetString()), ",", true);
        // The position in partIds is the position in partList: with "11,12,15" a partId of 12
        // gives index 1. An id that is not listed leaves index 0, the first part.
        for (size_t i = 0; i < pieces.size(); ++i)
            if (std::atoi(pieces[i].c_str()) == partId) {
                index = i;
                break;
            }
    }
    // partIds can name more parts than partList holds; such an index also falls back to the first
    // part.
    if (index >= parts->value.Size()) index = 0;
    const rapidjson::Value& part = parts->value[static_cast<rapidjson::SizeType>(index)];
    if (!part.IsObject()) return q;
    auto actions = part.FindMember("actionList");
    if (actions == part.MemberEnd() || !actions->value.IsArray()) return q;
    for (const auto& action : actions->value.GetArray()) {
        if (!action.IsObject()) continue;
        const int actionPriority = IntOf(action, "priority");
        auto questions = action.FindMember("questionList");
        if (questions == action.MemberEnd() || !questions->value.IsArray()) continue;
        for (const auto& question : questions->value.GetArray()) {
            // The priority belongs to the action and the id to the question, and both must match.
            if (!question.IsObject() || actionPriority != priority ||
                IntOf(question, "id") != questionId)
                continue;
            auto content = question.FindMember("evalContent");
            q.text = content != question.MemberEnd() && content->value.IsString()
                         ? StringUtil::Utf8ToAnsi(content->value.GetString())
                         : std::string();
            auto score = question.FindMember("score");
            // Whole and fractional marks are both accepted; a score stored as text counts as 0.
            q.fullScore = score == question.MemberEnd() ? 0
                          : score->value.IsInt()        ? score->value.GetInt()
                          : score->value.IsNumber()     ? score->value.GetDouble()
                                                        : 0;
            q.openEvalType = IntOf(question, "openEvalType");
            q.questionType = IntOf(question, "questionType");
            // Set only on a match, so the page sees an empty part id when the question was not
            // found. It is the requested id even if the first part was used as the fallback.
            q.partIdText = std::to_string(partId);
            break;  // the next action may hold a later match
        }
    }
    return q;
}

// One attempt at the question: the reference text prepared and evaluated by its kind.
void EvaluateQuestion(TavRunner& runner, const Question& q, const std::string& wav,
                      int& openEvalType, CloudResult& r) {
    // The ellipsis becomes three dots first, so neither the cleaning nor the removal of Chinese
    // text meets it as a double-byte character.
    auto prepare = [](std::string text) {
        text = CleanRefText(StringUtil::Replace(text, Ansi("…"), "...", true));
        if (StringUtil::HasDoubleByteChar(text)) text = StringUtil::RemoveGbkChinese(text);
        return text;
    };
    // Only the first of the alternatives separated by '|' is measured; a split without pieces
    // counts as 0 words.
    auto firstAlternativeWords = [](const std::string& text) {
        const auto pieces = StringUtil::Split(text, "|", false);
        return pieces.empty() ? 0 : CountRefWords(pieces[0].c_str());
    };
    if (q.questionType == kReadAloud) {
        const std::string spaced = q.text + " ";
        // Counted before prepare changes the text, so the choice of kind below rests on the stored
        // wording.
        const int32_t words = CountRefWords(spaced.c_str());
        const std::string text = prepare(spaced);
        if (text.find('|') != std::string::npos) {
            // The length of the first alternative decides: 25 words give 4, and 20 or fewer give
            // 6.
            Cloud(runner, text, wav, kStOpenEval, firstAlternativeWords(text) > 20 ? 4 : 6,
                  Resolver::kOpen, r);
        } else if (words == 1) {
            Cloud(runner, text, wav, kStWordEval, 0, Resolver::kWord, r);
        } else if (FileUtil::GetAudioDuration(wav) >= 90.0 || words >= 50) {
            Cloud(runner, text, wav, kStOpenEval, 0, Resolver::kOpen, r);
        } else {
            Cloud(runner, text, wav, kStSentEval, 0, Resolver::kSentence, r);
        }
    } else if (q.questionType == kOpenQuestion) {
        std::string text = CleanRefText(q.text);
        if (StringUtil::HasDoubleByteChar(text)) text = StringUtil::RemoveGbkChinese(text);
        // For an openEvalType other than 0, 4 and 6 no request is made and r stays as the caller
        // passed it.
        if (openEvalType == 0 || openEvalType == 4) {
            Cloud(runner, text, wav, kStOpenEval, openEvalType, Resolver::kOpen, r);
        } else if (openEvalType == 6) {
            int qType = 6;
            // Changed through the reference as well, so that the caller logs the type that was
            // really used.
            if (!text.empty() && firstAlternativeWords(text) > 20) openEvalType = qType = 4;
            Cloud(runner, text, wav, kStOpenEval, qType, Resolver::kOpen, r);
        }
    }
}

}  // namespace

// Scores one question of data.json with the cloud only. Failures are counted inside the job, so
// unlike the list.xml jobs it neither reads nor raises the runner's count.
void do_tavevalExEx(TavRunner& host, int32_t jobId) {
    tavspeech::RunEvalJob(
        host, jobId, [](TavRunner& runner, const UnitJob& record, const Request& request) {
            const auto* exRecord = dynamic_cast<const EvalJobExEx*>(&record);
            int32_t ex[6] = {0, 0, 0, 0, 0, 0};
            // A record of another type leaves all six values at 0, and the question is then looked
            // up with zeros.
            if (exRecord) std::copy(std::begin(exRecord->ex), std::end(exRecord->ex), ex);
            const int32_t unitType = record.param1, unitId = record.param2;
            const std::string name = record.text1, key = record.text2;
            const Stopwatch clock;
            std::string score, error, partIdText;
            // Declared outside the try block because the reply at the end uses its full score even
            // after an exception.
            Question q;
            try {
                if (!FileUtil::IsSingleComponent(name)) {
                    score = "0.0";
                    error = tavspeech::BadNameText();
                } else {
                    const std::string wav = tavspeech::RecordingPath(runner.GetAppDir(), name);
                    q = FindQuestion(
                        tavspeech::UnitFolder(runner.GetAppDir(), unitType, unitId) + "data.json",
                        ex[0], ex[1], ex[2]);
                    partIdText = q.partIdText;
                    int failures = 0;
                    // Kept across the rounds, so a noResult set by Cloud remains visible to the
                    // loop's end condition.
                    CloudResult r{"", "", "", "", ""};
                    for (;;) {
                        // Copied afresh each round, because EvaluateQuestion may turn a 6 into a 4
                        // and the next round has to start from the question's own type.
                        int openEvalType = q.openEvalType;
                        r.list.clear();
                        EvaluateQuestion(runner, q, wav, openEvalType, r);
                        // The cloud's score is a percentage of the marks: 80 with a full score of
                        // 1.5 gives 1.2.
                        r.score = OneDecimal(Number(r.score) * q.fullScore / 100.0);
                        runner.SendOpenEvaluationLog(unitType, unitId, key, name, "",
                                                     Number(r.score), kEvalTypeCloud, clock.Ms(),
                                                     ex[3], ex[4], ex[5], q.questionType,
                                                     openEvalType, r.recordId);
                        // Ends on success, on an answer without a result, or at the failure that
                        // reaches kStFailLimit. The round has been logged by then, so failed
                        // rounds appear in the log too.
                        if (r.error.empty() || r.noResult || ++failures >= kStFailLimit) break;
                    }
                    score = r.score, error = r.error;
                }
            } catch (const std::exception&) {
                FailWithErrorCode(score, error, "do_tavevalExEx", tavspeech::CaughtNow());
            }
            // The marks go out without their fraction, 2.5 as 2, although the score was scaled
            // with the full value.
            ReplyTexts(request, {score, partIdText,
                                 std::to_string(static_cast<long long>(q.fullScore)), error});
        });
}

}  // namespace binding_stspeechevaluation

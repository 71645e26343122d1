// Evaluation configuration, listening-speaking paper opening, exercise history and the
// contest, question-set and dubbing-state requests.
#include <rapidjson/document.h>

#include <string>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/httpclient/httpclient_answers.h"
#include "tavurin/httpclient/httpclient_config.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// One text covers a failed request, an unreadable reply and a missing configuration, since
// GetConfig folds all three into a single flag.
constexpr char kConfigFailed[] = "请求配置接口失败";

// The evaluation configuration of the server, as both configuration requests read it.
struct EvalConfig {
    // The defaults matter: the six types are filled only by the newer read and stay 0 after the
    // older one, which is why GetConfig writes them out only for the newer request.
    std::string appId;
    bool taskEnable = false, activityEnable = false, trainingEnable = false, debug = false;
    int types[6] = {0, 0, 0, 0, 0, 0};

    // Hands the flags and the app id to the runner for later use. The six types are not stored
    // there; they travel only in the answer to the page.
    void Store(TavRunner& runner) const {
        runner.SetXfSpeechEvaluationAppId(appId);
        runner.SetXfSpeechEvaluationForTaskEnable(taskEnable);
        runner.SetXfSpeechEvaluationForActivityEnable(activityEnable);
        runner.SetXfSpeechEvaluationForTrainingEnable(trainingEnable);
        runner.SetAppEvaluationDebug(debug);
    }
    // Returns a JSON object that is deliberately left open: the text ends after trainingEnable
    // without the closing brace, so that GetConfig can append the types first. A caller that uses
    // it alone must add the brace.
    std::string Flags() const {
        return std::string("{\"isSuccess\": true") + ", \"taskEnable\": " + JsonBool(taskEnable) +
               ", \"activityEnable\": " + JsonBool(activityEnable) +
               ", \"trainingEnable\": " + JsonBool(trainingEnable);
    }
};

// Serves both configuration requests; withTypes picks the getter and the length of the answer. It
// blocks on a server round trip, so it is registered to run off the UI thread. The call is
// answered on both paths, by Failure before anything is stored or by Success at the end.
void GetConfig(const QueryCall& call, TavRunner& runner, bool withTypes) {
    httpclient_getConfig request(runner.GetServerBaseUrl());
    request.setUserId(runner.GetCurUserId());
    EvalConfig c;
    bool ok = request.doRequest() && request.parseReply();
    if (ok && withTypes) {
        ok = request.getEvalConfigNew(c.appId, c.taskEnable, c.activityEnable, c.trainingEnable,
                                      c.debug, c.types[0], c.types[1], c.types[2], c.types[3],
                                      c.types[4], c.types[5]);
    } else if (ok) {
        ok = request.getEvalConfig(c.appId, c.taskEnable, c.activityEnable, c.trainingEnable,
                                   c.debug);
    }
    // Leaving here keeps the runner's earlier settings untouched, because the engine keys and the
    // flags are applied only after every step succeeded.
    if (!ok) {
        call.Failure(kConfigFailed);
        return;
    }
    runner.ApplyEvalEngineKeys(request.engineKeys());
    c.Store(runner);
    std::string answer = c.Flags();
    if (withTypes) {
        // Names and values are paired by position: types[0] is written as evalTypeForCartoon and
        // types[5] as evalTypeForPcExam. The order must therefore stay that of the output
        // arguments passed to getEvalConfigNew above.
        static const char* const kNames[6] = {"evalTypeForCartoon",      "evalTypeForActivity",
                                              "evalTypeForTask",         "evalTypeForTraining",
                                              "evalTypeForSpecialEvent", "evalTypeForPcExam"};
        for (int i = 0; i < 6; ++i)
            answer += std::string(", \"") + kNames[i] + "\": " + std::to_string(c.types[i]);
    }
    // Closes the object Flags() left open, whether or not the types were added.
    call.Success(answer + "}");
}

// The address of the page that shows the pupil's answers of an exercise; "" on failure.
std::string ExerciseHistoryAddress(TavRunner& runner, const std::string& serviceUrl) {
    // The request class sends the session's secrets only to configured server origins, so an
    // address of the page's choosing gets an unsigned request or none at all.
    httpclient_getQuestionExerciseHistory request(ToAnsi(serviceUrl));
    request.setUserId(runner.GetCurUserId());
    // The empty text stands for a failed transfer and for a refusal by the server alike; the page
    // receives it through Success, so it has to test for an empty address.
    if (!request.doRequest() || !request.isSuccess()) return "";
    std::string questionIds, answers;
    request.getUserAnswers(questionIds, answers);
    // Both lists are escaped, so that a delimiter inside them cannot start a new query parameter.
    // The square brackets are added outside the escaping and reach the answer page as they are.
    return AnswerPageBaseUrl() + "tav-web/exercise/xtk/assignExercise?viewResult=1&userId=" +
           std::to_string(runner.GetCurUserId()) + "&taskId=" + "testDemo" +
           "&questionIds=" + StringUtil::UrlEscapeComponent(ToUtf8(questionIds)) +
           "&answerRecord=[" + StringUtil::UrlEscapeComponent(ToUtf8(answers)) + "]";
}

// Whether the unit's package on disk is there and not older than the server's paper.
bool PackageReady(TavRunner& runner, int32_t unitType, int32_t unitId, int64_t serverVersion) {
    // The path is built from type first, then id: type 3 and unit 45 give "unit_zip_dl/3/45" below
    // the application folder, with the version read from data.json inside it.
    const std::string folder = runner.GetAppDir() + "unit_zip_dl/" + std::to_string(unitType) +
                               "/" + std::to_string(unitId);
    if (!FileUtil::IsDirectory(folder)) return false;
    std::string text;
    if (!FileUtil::ReadFileToString(folder + "/data.json", text)) return false;
    rapidjson::Document doc;
    tavjson::Parse(doc, text.c_str(), text.size());
    // A package without a readable version cannot be shown to be current.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("version") ||
        !doc["version"].IsString())
        return false;
    // The version is stored as JSON text and parsed to a number, because comparing text would put
    // "9" above "10". Text that is no decimal number leaves local empty, and the package counts as
    // not ready.
    const auto local = ParseDecimal(doc["version"].GetString());
    // Equal versions count as ready. With 12 on disk, a server version of 12 or 11 gives true and
    // 13 gives false.
    return local && serverVersion <= *local;
}

// The answer of "listenspeak.getPaperDetail"; "" when the server gave no usable paper.
std::string PaperDetail(TavRunner& runner, int32_t unitId, int32_t unitType, int32_t comeFrom) {
    runner.GetSessionKey();  // logs in again when the key was dropped; none is sent
    std::string stamp = runner.NewUniqueTimeStamp();
    httpclient_getPaperDetail request(runner.GetServerBaseUrl());
    request.setParams(stamp, unitId, comeFrom);
    // Transport failure and a refusal by the server end the same way, before the reply text is
    // looked at.
    if (!request.doPost() || !request.isSuccess()) return "";
    rapidjson::Document reply;
    const std::string text = ToUtf8(request.getResult());
    tavjson::Parse(reply, text.c_str(), text.size());
    // Each member is tested for presence and type before it is read, since rapidjson's operator[]
    // and typed getters assert on a missing member or a wrong type.
    if (reply.HasParseError() || !reply.IsObject() || !reply.HasMember("data") ||
        !reply["data"].IsObject())
        return "";
    const rapidjson::Value& data = reply["data"];
    // A paper without its key, mode or version is treated as a failed request.
    if (!data.HasMember("encryptKey") || !data["encryptKey"].IsString() ||
        !data.HasMember("submitEvalMode") || !data["submitEvalMode"].IsInt() ||
        !data.HasMember("version") || !data["version"].IsString())
        return "";
    const auto serverVersion = ParseDecimal(data["version"].GetString());
    // A version that is text but not a number also fails the whole request, because PackageReady
    // would have nothing to compare with.
    if (!serverVersion) return "";
    // The key arrives as encrypted hex and is decrypted here, so the page gets it in plain form.
    // It is converted back to UTF-8 and quoted as JSON, as it may hold characters that need
    // escaping.
    const std::string key = DesCipher::DecryptFromHex(ToAnsi(data["encryptKey"].GetString()));
    const bool ready = PackageReady(runner, unitType, unitId, *serverVersion);
    // zip_ready is written as the number 1 or 0, not as a JSON boolean. A package that is not
    // ready does not fail the request; the key and the mode are still returned.
    return "{\"encryptKey\":" + JsonQuote(ToUtf8(key)) +
           ",\"submitEvalMode\":" + std::to_string(data["submitEvalMode"].GetInt()) +
           ",\"zip_ready\":" + (ready ? "1" : "0") + "}";
}

void AddConfigAndPaperRequests(QueryOperationTable& table) {
    // The two names share GetConfig and differ only in the flag, so a change there affects both
    // answers.
    table["Eval.GetConfig"] = WithRunnerOffTheUiThread(
        [](const QueryCall& call, TavRunner& runner) { GetConfig(call, runner, false); });
    table["Eval.GetConfigNew"] = WithRunnerOffTheUiThread(
        [](const QueryCall& call, TavRunner& runner) { GetConfig(call, runner, true); });
    table["Eval.GetQuestionExerciseHistory"] = ParsedRequestOffTheUiThread(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string serviceUrl;
            if (!p.GetText("serviceUrl", serviceUrl)) return false;
            call.Success(ExerciseHistoryAddress(r, serviceUrl));
            return true;
        });
    table["listenspeak.getPaperDetail"] = ParsedRequestOffTheUiThread(
        "参数错误，获取试卷详情失败",
        [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            // The ids are read with IntOr0 and none is checked here, so this operation does not
            // return false; an unusable paper shows as an empty answer.
            call.Success(
                PaperDetail(r, IntOr0(p, "unitId"), IntOr0(p, "unitType"), IntOr0(p, "comeFrom")));
            return true;
        });
}

void AddContestRequests(QueryOperationTable& table) {
    table["Score.SaveNewKydsMyDubbingData"] = ParsedRequest(
        "参数错误， 保存配音失败", [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string uuid, publicName, mp4File, paramData, serviceUrl;
            int32_t unitId = 0, publicType = 0;
            double fraction = 0;
            // All eight parameters are required. The chain stops at the first one that cannot be
            // read and returns false before anything is saved.
            if (!p.GetText("resultUuid", uuid) || !p.GetInt("unitId", unitId) ||
                !p.GetText("publicName", publicName) || !p.GetInt("publicType", publicType) ||
                !p.GetText("mp4File", mp4File) || !p.GetText("paramData", paramData) ||
                !p.GetNumber("fraction", fraction) || !p.GetText("serviceUrl", serviceUrl))
                return false;
            r.SaveNewKydsMyDubbingData(unitId, ToAnsi(uuid), ToAnsi(publicName), publicType,
                                       ToAnsi(mp4File),
                                       static_cast<float>(CutToOneDecimal(fraction)),
                                       ToAnsi(paramData), ToAnsi(serviceUrl));
            call.Success("");
            return true;
        });
    table["Score.SaveKydsEvalScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string uuid, serviceUrl;
            // Only the two texts are required; the numbers go through IntOr0 and NumberOr0 and do
            // not cause a refusal.
            if (!p.GetText("resultUuid", uuid) || !p.GetText("serviceUrl", serviceUrl))
                return false;
            AnswerStored(call, r.SaveKydsEvalScore(
                                   ToAnsi(uuid), IntOr0(p, "objId"), IntOr0(p, "unitId"),
                                   IntOr0(p, "unitType"), IntOr0(p, "actionType"),
                                   CutToOneDecimal(NumberOr0(p, "score")), IntOr0(p, "state"),
                                   IntOr0(p, "fileNo"), ToAnsi(serviceUrl)));
            return true;
        });
    table["Score.SendTaotiHandInPaper"] = InOrder(ParsedRequest(
        "参数错误，套题成绩写入失败",
        [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string paperId, answer;
            if (!p.GetText("paperId", paperId) || !p.GetText("answer", answer)) return false;
            // The answer is escaped straight from the page's UTF-8 text, while paperId goes
            // through ToAnsi. The runner's reply is converted back to UTF-8 for the page.
            call.Success(ToUtf8(r.SendTaotiHandInPaper(
                StringUtil::UrlEscape(answer, StringUtil::kUrlDelimiters), ToAnsi(paperId))));
            return true;
        }));
    // Builds the operation for the two contest submissions, which take the same parameters and
    // differ only in the runner method. The flag is captured by value because the operation stays
    // in the table long after this function has returned.
    auto stage = [](bool result) {
        return WithRunner([result](const QueryCall& call, TavRunner& r) {
            auto p = QueryParams::Parse(call.parameters);
            std::string detail, uuid;
            // p is tested first, as the later tests dereference it. A refusal here carries an
            // empty message, unlike the requests that go through ParsedRequest.
            if (!p || !p->GetText("stageDetail", detail) || !p->GetText("uuid", uuid)) {
                call.Failure("");
                return;
            }
            const std::string encrypted = DesCipher::EncryptToHex(ToAnsi(detail));
            const int32_t eventId = IntOr0(*p, "eventId");
            const int32_t stageId = IntOr0(*p, "stageId");
            const double score = NumberOr0(*p, "userScore");
            // Both methods return an error text, where empty means success; any other text is
            // passed on to the page as the failure message.
            const std::string error =
                result ? r.SendKydsResultEx(eventId, stageId, ToAnsi(uuid), score, encrypted)
                       : r.SendKydsStageCacheEx(eventId, stageId, ToAnsi(uuid), score, encrypted);
            if (error.empty())
                call.Success("");
            else
                call.Failure(ToUtf8(error));
        });
    };
    table["Score.SendKydsResultEx"] = InOrder(stage(true));
    table["Score.SendKydsStageCacheEx"] = InOrder(stage(false));
    table["Score.SendKydsResultUpdateEx"] = InOrder(ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string update;
            if (!p.GetText("resultUpdate", update)) return false;
            DebugTrace(update);
            // The whole update is encrypted as one hex text, the same form in which the two stage
            // requests send their detail.
            r.SendKydsResultUpdateEx(DesCipher::EncryptToHex(ToAnsi(update)));
            call.Success("");
            return true;
        }));
    table["Score.DubSaveTempData"] =
        ParsedRequest("参数错误，临时成绩保存失败",
                      [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
                          std::string uuid, unitType, detailList, paramData, role;
                          // unitType is read as text here and passed on as text, whereas
                          // Score.SaveKydsEvalScore takes it as a number.
                          if (!p.GetText("resultUuid", uuid) || !p.GetText("unitType", unitType) ||
                              !p.GetText("detailList", detailList) ||
                              !p.GetText("paramData", paramData) || !p.GetText("role", role))
                              return false;
                          r.DubSaveTempData(IntOr0(p, "unitId"), ToAnsi(uuid), ToAnsi(unitType),
                                            IntOr0(p, "objId"), IntOr0(p, "actionType"),
                                            ToAnsi(detailList), ToAnsi(paramData), ToAnsi(role));
                          call.Success("");
                          return true;
                      });
}

}  // namespace

// Adds this area's requests to the handler's table. Entries are assigned by name, so a name used
// twice would keep only the operation added last.
void AddEvalQueries(QueryOperationTable& table) {
    AddConfigAndPaperRequests(table);
    AddContestRequests(table);
}

}  // namespace tav::bridge

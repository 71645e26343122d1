// Answer-viewing requests: the pupil's submitted answers of a task, fetched from the server
// and handed to the answer pages.
#include <string>

#include "common/string_util.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/httpclient/httpclient_answers.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// Escaping works on bytes, so text from the server has to be converted to UTF-8 before it comes
// here.
std::string Esc(const std::string& utf8) { return StringUtil::UrlEscapeComponent(utf8); }

// The paper id: a number taken from objId (unit type 14) or unitId (31). Other unit types
// have no paper; their addresses carry 0.
int64_t PaperId(int32_t unitType, const std::string& objId, const std::string& unitId) {
    // The last branch makes the whole expression a temporary, which the const reference keeps
    // alive to the end of the function. With unit type 14 and objId "305" the result is 305; text
    // that is not a number gives 0.
    const std::string& text = unitType == 14 ? objId : (unitType == 31 ? unitId : std::string());
    return ParseDecimal(text).value_or(0);
}

// Takes answers that are already escaped and adds the brackets around them unescaped.
std::string AnswerRecord(const std::string& answers) {
    return answers.empty() ? "&answerRecord=[]" : "&answerRecord=[" + answers + "]";
}

// The numbers are 0 when the page leaves them out. A unit type of 0 matches none of the cases in
// LookAnswerText.
struct LookAnswer {
    int32_t taskId = 0, taskType = 0, unitType = 0;
    std::string unitId, objId;
};

// The pupil's answers from the server, converted and escaped; nullopt when the request
// failed.
std::optional<std::string> FetchAnswers(TavRunner& runner, const LookAnswer& a, bool withData) {
    const std::string sessionKey = std::to_string(runner.GetSessionKey());
    httpclient_getResultList request(runner.GetServerBaseUrl());
    if (withData)
        request.setTaskWithData(sessionKey, a.unitType, a.taskId, ToAnsi(a.unitId));
    else
        request.setTask(sessionKey, a.unitType, a.taskId);
    // Callers rely on the difference between nullopt and an empty string: after a failure no
    // address is built, while no answers still give an address with an empty list.
    if (!request.doPost()) return std::nullopt;
    // The request class answers a lone blank for "no answers"; that is an empty list.
    std::string answers = request.getUserAnswers();
    // Trimming has to come before the escaping, which would turn a blank into visible text.
    StringUtil::Trim(answers);
    return Esc(ToUtf8(answers));
}

// The three cases exclude one another by unit type, so at most one request goes to the server. The
// result is empty when no case fits or the request fails.
std::string LookAnswerText(TavRunner& runner, const LookAnswer& a, const QueryParams& p) {
    std::string answer;
    const std::string user = std::to_string(runner.GetCurUserId());
    // Unit type 31 counts under every task type, 14 only under task type 1. For paper 305, user 9
    // and task 7 the address ends in "teacherView/305?userId=9&taskId=7&answerRecord=[...]".
    if ((a.taskType == 1 && a.unitType == 14) || a.unitType == 31) {
        if (auto answers = FetchAnswers(runner, a, false)) {
            answer += AnswerPageBaseUrl() + "tav-web/paper/teacherView/" +
                      std::to_string(PaperId(a.unitType, a.objId, a.unitId)) + "?userId=" + user +
                      "&taskId=" + std::to_string(a.taskId) + AnswerRecord(*answers);
        }
    }
    if (a.taskType == 1 && (a.unitType == 12 || a.unitType == 13)) {
        if (auto answers = FetchAnswers(runner, a, false)) {
            std::string questionIds;
            // The page sends the question ids under a different name for each unit type. The
            // result is not checked, so a missing member does not fail the request.
            p.GetText(a.unitType == 12 ? "questionIdl" : "questionIdw", questionIds);
            answer += AnswerPageBaseUrl() +
                      "tav-web/exercise/xtk/assignExercise?viewResult=1&userId=" + user +
                      "&taskId=" + std::to_string(a.taskId) + "&questionIds=" + Esc(questionIds) +
                      AnswerRecord(*answers);
        }
    }
    // These types get the escaped answers themselves, without a page address around them, and
    // their request also names the unit.
    const bool answersOnly = (a.taskType == 2 && (a.unitType == 21 || a.unitType == 22)) ||
                             (a.taskType == 4 && (a.unitType == 41 || a.unitType == 42));
    if (answersOnly) {
        if (auto answers = FetchAnswers(runner, a, true)) answer += *answers;
    }
    return answer;
}

}  // namespace

void AddAnswerViewQueries(QueryOperationTable& table) {
    table["Score.lookanswer"] = ParsedRequestOffTheUiThread(
        "参数错误，答案获取失败", [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            LookAnswer a;
            a.taskId = IntOr0(p, "taskId");
            a.taskType = IntOr0(p, "taskType");
            a.unitType = IntOr0(p, "unitType");
            if (!p.GetText("unitId", a.unitId) || !p.GetText("objId", a.objId)) return false;
            // A failed fetch is also answered with success, with an empty text; only a missing
            // unitId or objId makes the handler return false.
            call.Success(LookAnswerText(r, a, p));
            return true;
        });
    table["homework.gettaotianswer"] = ParsedRequestOffTheUiThread(
        "答案获取失败，请重新获取", [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string unitId, objId, questionIdl, answerRecord;
            if (!p.GetText("unitId", unitId) || !p.GetText("objId", objId) ||
                !p.GetText("questionIdl", questionIdl) || !p.GetText("answerRecord", answerRecord))
                return false;
            const int32_t taskId = IntOr0(p, "taskId");
            const int32_t unitType = IntOr0(p, "unitType");
            const std::string head = AnswerPageBaseUrl() + "tav-web/paper/";
            const std::string tail = std::to_string(PaperId(unitType, objId, unitId)) +
                                     "?userId=" + std::to_string(r.GetCurUserId()) +
                                     "&taskId=" + std::to_string(taskId);
            // With questionIdl "99", unit type 31, unitId "88", user 9 and task 5 the address ends
            // in "exercise/88?userId=9&taskId=5&paramData=88@31". That paramData has the
            // "<unit>@<type>" form which Score.SaveTaotiScore splits again.
            const std::string address = questionIdl != "99" ? head + "teacherView/" + tail
                                                            : head + "exercise/" + tail +
                                                                  "&paramData=" + Esc(unitId) +
                                                                  "@" + std::to_string(unitType);
            httpclient_getResultList request(r.GetServerBaseUrl());
            request.setDirectUrl(address, ToAnsi(answerRecord));
            std::string reply;
            if (request.doPost()) reply = ToUtf8(request.getReplyText());
            // A failed request and an empty reply end the same way, as an error to the page.
            if (reply.empty()) return false;
            DebugTrace(reply);
            call.Success(reply);
            return true;
        });
}

}  // namespace tav::bridge

// Account, login and shell requests, and the exam-companion and upload-flag requests.
#include <string>

#include "platform/browser/platform.h"
#include "platform/browser/thread.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/session_end.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

void DeleteAllCookies(const QueryCall& call) {
    auto* platform = tav::browser::Platform::Get();
    tav::browser::CookieStore* store = platform ? platform->GetCookieStore() : nullptr;
    if (!store) {
        call.Failure(kOperationFailed);
        return;
    }
    // The deletion runs on the IO thread and finishes after the answer.
    const bool posted = tav::browser::PostTask(tav::browser::ThreadId::kIO, [] {
        auto* p = tav::browser::Platform::Get();
        if (auto* s = p ? p->GetCookieStore() : nullptr) s->DeleteCookies("", "");
    });
    if (posted) {
        call.Success("");
    } else {
        call.Failure(kOperationFailed);
    }
}

}  // namespace

void AddAccountQueries(QueryOperationTable& table) {
    table["Eval.GetCurUserId"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        call.Success("{\"userId\":" + std::to_string(runner.GetCurUserId()) + "}");
    });
    table["User.GetCurUserOrderType"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        call.Success("{\"userOrderType\":" + std::to_string(runner.GetCurUserOrderType()) + "}");
    });
    table["Version.HasNewVersion"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        call.Success(std::string("{\"hasNewVersion\":") + JsonBool(runner.HasNewVersion()) + "}");
    });
    table["Login.GetAppToken"] = WithRunner(
        [](const QueryCall& call, TavRunner& runner) { call.Success(runner.GetArgToken()); });
    // After the page's submissions, which send with the pupil's session and store into the
    // pupil's database.
    table["User.LoginOut"] = AfterSends(WithRunner([](const QueryCall& call, TavRunner& runner) {
        EndUserSession(runner);
        // A renderer in a process of its own would go on answering for the pupil.
        TellRendererSessionEnded(call.browser, call.frame);
        call.Success("");
    }));
    table["Cookies.DeleteAllCookies"] = QueryOperation{DeleteAllCookies, /*needsRunner=*/false};
}

bool IsPageExamMessageCode(int32_t code) {
    switch (code) {
        case 10:
        case 11:
        case 12:
        case 101:
        case 102:
        case 103:
            return true;
        default:
            return false;
    }
}

void AddExamQueries(QueryOperationTable& table) {
    // The flag that the exam submissions set when the server took a score.
    table["Upload.HasUploadTestScore"] =
        AfterSends(WithRunner([](const QueryCall& call, TavRunner& runner) {
            call.Success(std::string("{\"hasUploadTestScore\":") +
                         JsonBool(runner.HasUploadTestScore()) + "}");
        }));
    table["Upload.setUploadTestScore"] =
        AfterSends(WithRunner([](const QueryCall& call, TavRunner& runner) {
            runner.SetHasUploadTestScore(false);
            call.Success("");
        }));
    // After the page's submissions: the companion uploads what the client left unsent, so an
    // exam's end must not reach it while the client still sends the exam's score.
    table["Exam.SendExamMessage"] =
        AfterSends(WithRunner([](const QueryCall& call, TavRunner& runner) {
            auto params = QueryParams::Parse(call.parameters);
            int32_t msgId = 0;
            std::string content;
            // Only the page's own codes, so a page cannot forge the client's login, logout or
            // evaluation-log messages.
            if (!params || !params->GetInt("msgId", msgId) ||
                !params->GetObjectJson("msgContent", content) || !IsPageExamMessageCode(msgId)) {
                call.Failure(kParamError);
                return;
            }
            runner.SendExamMessage(msgId, content);
            call.Success("");
        }));
}

}  // namespace tav::bridge

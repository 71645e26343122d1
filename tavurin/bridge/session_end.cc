#include "tavurin/bridge/session_end.h"

#include <rapidjson/document.h>

#include "common/json_text.h"
#include "tavurin/bridge/renderer_start_info.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_renderer_delegate.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

void EndUserSession(TavRunner& runner) {
    runner.SendExamMessage(2, "{\"userId\": " + std::to_string(runner.GetCurUserId()) + "}");
    ClearUserSession(runner);
}

void ClearUserSession(TavRunner& runner) {
    runner.SetUserLoggedIn(false);
    runner.ClearArgToken();
    runner.ClearZoqToken();
    runner.SetSessionKey(-1);
    runner.SetTavAccessToken("");
    runner.SetAccessToken("");
    runner.SetLoginUuid("");
    runner.SetLoginSign("");
    runner.SetLoginCredentials("", "", 0);
    runner.CloseUserDatabase(-1);
    RememberRendererLoginInfo("");
}

void TellRendererSessionEnded(const tav::browser::BrowserPtr& browser,
                              const tav::browser::FramePtr& frame) {
    auto message = tav::browser::ProcessMessage::Create(TavRendererDelegate::kSessionEndedMessage);
    if (frame && frame->IsValid()) {
        frame->SendProcessMessage(tav::browser::ProcessId::kRenderer, message);
    } else if (browser && browser->IsValid()) {
        if (auto main = browser->GetMainFrame())
            main->SendProcessMessage(tav::browser::ProcessId::kRenderer, message);
    }
}

bool IsPageExamMessage(int32_t code, const std::string& json) {
    if (!IsPageExamMessageCode(code)) return false;
    rapidjson::Document doc;
    tavjson::Parse(doc, json.c_str(), json.size());
    return !doc.HasParseError() && doc.IsObject();
}

}  // namespace tav::bridge

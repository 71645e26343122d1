#include "tavurin/bridge/tav_query_message.h"

#include "common/log_helper.h"
#include "platform/browser/thread.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/bridge/web_app_origin.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

void QueryCall::Success(const std::string& utf8) const {
    if (callback) callback->Success(utf8);
}

void QueryCall::Failure(const std::string& message) const {
    if (callback) callback->Failure(kQueryFailureCode, message);
}

}  // namespace tav::bridge

using tav::bridge::QueryCall;

TavQueryHandler::TavQueryHandler() {
    tav::bridge::AddWindowQueries(table_);
    tav::bridge::AddAccountQueries(table_);
    tav::bridge::AddExamQueries(table_);
    tav::bridge::AddShellQueries(table_);
    tav::bridge::AddBookQueries(table_);
    tav::bridge::AddTaskQueries(table_);
    tav::bridge::AddEvalQueries(table_);
    tav::bridge::AddScoreQueries(table_);
    tav::bridge::AddAnswerSheetQueries(table_);
    tav::bridge::AddListenSpeakQueries(table_);
    tav::bridge::AddPublishQueries(table_);
    tav::bridge::AddAnswerViewQueries(table_);
}

TavQueryHandler::TavQueryHandler(tav::bridge::QueryOperationTable table)
    : table_(std::move(table)) {}

bool TavQueryHandler::OnQuery(const tav::browser::BrowserPtr& browser,
                              const tav::browser::FramePtr& frame, int64_t query_id,
                              const std::string& request, bool /*persistent*/,
                              const std::string& parameters,
                              const JsQueryRouterBrowserSide::CallbackPtr& callback) {
    if (!tav::browser::CurrentlyOn(tav::browser::ThreadId::kUI))
        TAV_LOG("Check failed: CurrentlyOn(UI) tav_query_message");
    // Only the front end's own documents may reach native code.
    if (!browser || !frame || !tav::bridge::IsWebAppUrl(frame->GetURL())) return false;
    auto it = table_.find(request);
    if (it == table_.end()) return false;

    const QueryCall call{browser, frame, query_id, request, parameters, callback};
    if (it->second.needsRunner && !TavRunner::Get()) {
        call.Failure(tav::bridge::kServiceNotReady);
        return true;
    }
    tav::bridge::RunAnswering(call, [&] { it->second.run(call); });
    return true;
}

void CreateQueryMessageHandlers(QueryHandlerSet& handlers) {
    handlers.push_back(std::make_unique<TavQueryHandler>());
}

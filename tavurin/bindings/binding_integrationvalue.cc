// binding_integrationvalue: "JsExt.GetIntegrationValue" (action type, relation ids joined by
// "@") answers [ok, "id:points;..."] with the server's points plus those still waiting for
// upload here; "JsExt.GetSpecialTrainList" (book id) answers [ok, the reply as JSON text].
// Requests of another shape get no answer.
#include "common/string_util.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_notice.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_integrationvalue {

namespace {

constexpr char kGetIntegrationValue[] = "JsExt.GetIntegrationValue";
constexpr char kGetSpecialTrainList[] = "JsExt.GetSpecialTrainList";

using tavbinding::Arg;
using tavbinding::Request;
using tavbinding::RunOn;

// Shared by both handlers, so their replies have the same two places. The text must be in the ANSI
// encoding: text that is already UTF-8 would be converted a second time and garbled.
void ReplyWithText(const Request& request, bool ok, const std::string& ansiText) {
    auto reply = request.NewReply();
    reply->GetArgumentList().SetBool(0, ok);
    reply->GetArgumentList().SetString(1, StringUtil::AnsiToUtf8(ansiText));
    request.Reply(reply);
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        // The shape fixes the order, integer first and string second, and its result reaches the
        // handler as the flag.
        AddOperation(kGetIntegrationValue, RunOn::kFileThread,
                     tavbinding::ShapeOf({Arg::kInt, Arg::kString}),
                     [this](const Request& r, bool ok) { On_GetIntegrationValue(r, ok); });
        AddOperation(kGetSpecialTrainList, RunOn::kFileThread, tavbinding::ShapeOf({Arg::kInt}),
                     [this](const Request& r, bool ok) { On_GetSpecialTrainList(r, ok); });
    }

  private:
    void On_GetIntegrationValue(const Request& request, bool wellFormed) {
        // Must come before the arguments are read, since the reads below rely on their number and
        // types.
        if (!wellFormed) return;
        bool ok = false;
        std::string values;
        TavRunner& runner = this->runner();
        httpclient_getIntegrationValue query(runner.GetServerBaseUrl());
        // The id list is handed over whole: for the arguments 3 and "12@40" the query gets action
        // type 3 and the text "12@40", not split here.
        query.setParams(runner.GetCurUserId(), request.args().GetInt(0),
                        tavbinding::AnsiStringAt(request.args(), 1));
        // ok becomes true only when the request, the server's result and the saving all succeed;
        // the && skips saveIntegrationValues after a failed request.
        if (query.doRequest() && query.isSuccess()) ok = query.saveIntegrationValues(values);
        ReplyWithText(request, ok, values);
    }

    void On_GetSpecialTrainList(const Request& request, bool wellFormed) {
        if (!wellFormed) return;
        bool ok = false;
        std::string text;
        TavRunner& runner = this->runner();
        httpclient_getSpecialTrainingList query(runner.GetServerBaseUrl());
        query.setParams(runner.GetCurUserId(), request.args().GetInt(0));
        if (query.doRequest() && query.isSuccess()) ok = query.getData(text);
        // Text that getData may have left behind on failure is dropped, so a false answer comes
        // with an empty string.
        ReplyWithText(request, ok, ok ? text : std::string());
    }
};

}  // namespace

// Both messages are served by one delegate, so a single insertion registers the pair.
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_integrationvalue

// binding_getapply: "JsExt.GetApply" answers [ok, the reply's "data" object as JSON text].
#include "common/string_util.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_config.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_getapply {

namespace {

constexpr char kGetApply[] = "JsExt.GetApply";

using tavbinding::Request;

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        // With any shape accepted, the well-formed flag says nothing here, so the lambda drops it.
        AddOperation(kGetApply, tavbinding::RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) { On_GetApply(r); });
    }

  private:
    void On_GetApply(const Request& request) {
        bool ok = false;
        std::string data;
        // The this-> is needed: the local variable already hides the method's name inside its own
        // initializer.
        TavRunner& runner = this->runner();
        runner.GetSessionKey();
        httpclient_getApply query(runner.GetWebBaseUrl());
        // The result is looked at only after the request itself succeeded. If either test fails,
        // data stays empty and the page gets [false, ""].
        if (query.doRequest() && query.isDataResultTrue()) {
            ok = true;
            data = query.getData();
        }
        // Success and failure both arrive here, so the page's wait ends either way.
        auto reply = request.NewReply();
        reply->GetArgumentList().SetBool(0, ok);
        reply->GetArgumentList().SetString(1, StringUtil::AnsiToUtf8(data));
        request.Reply(reply);
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_getapply

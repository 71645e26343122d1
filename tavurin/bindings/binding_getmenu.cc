// binding_getmenu: "JsExt.GetMenu" answers [ok, menu text]: the server's menu (kept in the
// user's database), or the menu kept from the last successful request when the server gives none.
#include "common/string_util.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_config.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_getmenu {

namespace {

constexpr char kGetMenu[] = "JsExt.GetMenu";

using tavbinding::Request;

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(kGetMenu, tavbinding::RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) { On_GetMenu(r); });
    }

  private:
    // Tries the server first and falls back to the kept menu; a server that sends an empty menu
    // therefore still leads to [true, kept menu] if one is stored.
    void On_GetMenu(const Request& request) {
        bool ok = false;
        std::string menu;
        TavRunner& runner = this->runner();
        httpclient_getPCMenu query(runner.GetServerBaseUrl());
        query.setUserId(runner.GetCurUserId());
        // The steps depend on each other in this order. An empty menu counts as a failure even
        // when saveMenu reports success.
        if (query.doRequest() && query.parseReply()) ok = query.saveMenu(menu) && !menu.empty();
        // Done only for a good menu, so a failed request cannot overwrite the fallback.
        if (ok) runner.SetMenuString(menu);
        if (!ok) {
            // saveMenu may have written to the string before failing; the fallback must not start
            // from that text.
            menu.clear();
            ok = runner.GetMenuString(menu);
            // Keeps a false answer from carrying leftover text.
            if (!ok) menu.clear();
        }
        auto reply = request.NewReply();
        reply->GetArgumentList().SetBool(0, ok);
        reply->GetArgumentList().SetString(1, StringUtil::AnsiToUtf8(menu));
        request.Reply(reply);
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_getmenu

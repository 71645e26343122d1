#pragma once
// The browser process's services around the browser: the program settings, the start-up of
// its TavRunner, the two routers with every registration of the program, and the serving of
// the front end (files, ".tpl" pages, the tavapp scheme). Main thread unless said otherwise.
#include <memory>
#include <string>
#include <vector>

#include "common/settings/program_settings.h"
#include "tavurin/bridge/js_query_router_browser_side.h"
#include "tavurin/bridge/tav_message_router.h"
#include "tavurin/bridge/tav_query_message.h"

class TavRunner;
class SessionBackend;

namespace tav::browser {
class Platform;
}

namespace tavclient {

// The program's settings (common/settings/program_settings.h): read once at start and handed
// to the services below.
using ProgramSettings = tav::ProgramSettings;

// Configures the runner in the start-up order (token, program folder tav::ProgramDir(), base
// addresses, client version), installs the session backend and the template page renderer, then
// InitBrowser.
void StartBrowserRunner(TavRunner& runner, SessionBackend* session_backend,
                        const ProgramSettings& settings, const std::string& token);

// The message router's registrations of the program: the window delegate and the binding
// units, each made with the program's runner.
void RegisterMessageDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// The routers of the client handler. The query handlers live as long as this object and are
// taken off the router before they go. The binding units work with `runner`, which outlives
// this object. UI thread.
class BrowserRouters {
  public:
    explicit BrowserRouters(TavRunner& runner);
    ~BrowserRouters();
    BrowserRouters(const BrowserRouters&) = delete;
    BrowserRouters& operator=(const BrowserRouters&) = delete;

    const std::shared_ptr<JsQueryRouterBrowserSide>& query_router() const { return query_router_; }
    const std::shared_ptr<TavMessageRouter>& message_router() const { return message_router_; }
    std::size_t query_handler_count() const { return handlers_.size(); }

  private:
    std::shared_ptr<JsQueryRouterBrowserSide> query_router_;
    std::shared_ptr<TavMessageRouter> message_router_;
    QueryHandlerSet handlers_;
};

// Serves http://webapps/ through the resource manager (with the H5 login filter when a site
// is set) and registers the tavapp://webapps/ scheme, both from the runner's program folder
// with ".tpl" pages rendered by the runner. The login site's tokens go to `runner`, which
// outlives the platform. Any thread; the manager's part runs on IO.
void InstallWebAppServing(tav::browser::Platform& platform, const ProgramSettings& settings,
                          TavRunner& runner);

// The addresses and hosts the browser's pages may reach, as the installation configured them:
// the server settings, the H5 login site, the operator's login host, the resource, storage,
// answer-page and object-storage addresses, and the hosts of browser_hosts (comma separated;
// sites the front end opens that no other setting names). Any of these may be an
// address or a bare "host[:port]"; empty ones are left out.
std::vector<std::string> BrowserReachableAddresses(const ProgramSettings& settings);

}  // namespace tavclient

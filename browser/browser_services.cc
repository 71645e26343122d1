/*
 * Wires the browser process around one TavRunner. At start-up the runner gets its settings,
 * session backend and service hooks, and InitBrowser then starts it. BrowserRouters builds the two
 * routers the pages talk through: the message router is filled by a callback that registers the
 * binding units, and the query router takes handlers whose ownership stays with BrowserRouters.
 * Web app serving is set up twice over the same runner, once for the resource manager and once for
 * the app scheme. Nearly everything here keeps a plain reference or pointer to the runner, so it
 * has to outlive these services.
 */
#include "browser/browser_services.h"

#include <cstdio>
#include <cstdlib>

#include "browser/program_updater.h"
#include "browser/startup.h"
#include "common/app_paths.h"
#include "common/log_helper.h"
#include "pages/render_template_page.h"
#include "platform/browser/platform.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/binding_coteval.h"
#include "tavurin/bindings/binding_exportexamrecord.h"
#include "tavurin/bindings/binding_hasuploadjobs.h"
#include "tavurin/bindings/binding_ifcdownload.h"
#include "tavurin/bindings/binding_loadresultwavlist.h"
#include "tavurin/bindings/binding_mixedmp3tomp4.h"
#include "tavurin/bindings/binding_netlogin.h"
#include "tavurin/bindings/binding_taskwavsave.h"
#include "tavurin/bindings/binding_uzfdownload.h"
#include "tavurin/bindings/binding_wavupload.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"
#include "tavurin/bindings/recording_bindings.h"
#include "tavurin/bindings/st/binding_stspeechevaluation.h"
#include "tavurin/bridge/app_window_delegate.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tavurin/bridge/tav_scheme.h"
#include "tavurin/bridge/web_app_serving.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/runner/tav_runner.h"

namespace tavclient {

namespace {

// The login site's tokens go to `runner` (IO thread).
H5LoginSink RunnerLoginSink(TavRunner& runner) {
    // The three setters capture the runner by reference and nothing is buffered in between: a
    // value is stored on the runner during the call itself. The sink can be copied freely, but no
    // copy may be called after the runner is gone.
    H5LoginSink sink;
    sink.setZoqToken = [&runner](const std::string& token) { runner.SetZoqToken(token); };
    sink.setH5LoginUserType = [&runner](int type) { runner.SetH5LoginUserType(type); };
    sink.setCurUserType = [&runner](int type) { runner.SetCurUserType(type); };
    return sink;
}

}  // namespace

void StartBrowserRunner(TavRunner& runner, SessionBackend* session_backend,
                        const ProgramSettings& settings, const std::string& token) {
    // The token is handed over twice: here as a stored value, and again as the argument of
    // InitBrowser, once the rest is configured.
    runner.SetArgToken(token);
    runner.SetAppDir(tav::ProgramDir());
    runner.SetServerBaseUrl(settings.server_base_url);
    runner.SetWebBaseUrl(settings.web_base_url);
    runner.SetClientVersionText(kClientVersion);
    runner.SetSessionBackend(session_backend);
    // Settings the installation left unset leave their features off; each is told once.
    for (const std::string& notice : httpclient::UnconfiguredSettingNotices()) {
        // Each notice goes to stderr as well as to the log. It is passed as an argument to "%s"
        // and not as the format itself, so a percent sign in its text is printed as it stands.
        std::fprintf(stderr, "tavclientedu: %s\n", notice.c_str());
        TAV_LOG("%s", notice.c_str());
    }
    // The hooks go in ahead of InitBrowser, so whatever that call sets off finds them in place. A
    // new service that start-up may need belongs above that call too.
    InstallTemplatePageRenderer(runner);
    binding_audio::InstallEngineServices(runner);
    binding_speechevaluation::InstallLogoutService(runner);
    binding_coteval::InstallWorkFolderService(runner, true);
    runner.InitBrowser(token);
}

// Runs inside the message router's callback and adds to the set it is given. The window delegate
// is the one unit made without the runner.
void RegisterMessageDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    binding_audio::CreateDelegates(delegates, runner);
    AppWindowDelegate::CreateDelegates(delegates);
    // Binds the runner to CheckClientVersion, so the two version units get a plain callable and
    // need not know the updater. The capture refers to the runner object and not to a local of
    // this function, so a copy kept after the return stays usable while the runner lives.
    const tavbinding::VersionCheck versionCheck = [&runner](int force, const std::string& version,
                                                            const std::string& url,
                                                            const std::string& remark) {
        CheckClientVersion(runner, force, version, url, remark);
    };
    // The binding units in the router's fixed order.
    binding_netonline::CreateDelegates(delegates, runner);
    binding_getversion::CreateDelegates(delegates, runner, versionCheck);
    binding_checkversion::CreateDelegates(delegates, runner, versionCheck);
    binding_integrationvalue::CreateDelegates(delegates, runner);
    binding_notice::CreateDelegates(delegates, runner);
    binding_uzfdownload::CreateDelegates(delegates, runner);
    binding_wavupload::CreateDelegates(delegates, runner);
    binding_taskwavsave::CreateDelegates(delegates, runner);
    binding_ifcdownload::CreateDelegates(delegates, runner);
    binding_netlogin::CreateDelegates(delegates, runner);
    binding_syncbooklist::CreateDelegates(delegates, runner);
    binding_syncbookexerciselist::CreateDelegates(delegates, runner);
    binding_syncpartlist::CreateDelegates(delegates, runner);
    binding_filmtracklist::CreateDelegates(delegates, runner);
    binding_testlist::CreateDelegates(delegates, runner);
    binding_testhistorylist::CreateDelegates(delegates, runner);
    binding_synctasklist::CreateDelegates(delegates, runner);
    binding_syncresultlist::CreateDelegates(delegates, runner);
    binding_resultsubmit::CreateDelegates(delegates, runner);
    binding_coteval::CreateDelegates(delegates, runner);
    binding_loadresultwavlist::CreateDelegates(delegates, runner);
    binding_hasuploadjobs::CreateDelegates(delegates, runner);
    binding_mixedmp3tomp4::CreateDelegates(delegates, runner);
    binding_showsysbtn::CreateDelegates(delegates, runner);
    binding_checklistenlib::CreateDelegates(delegates, runner);
    binding_checklexiconlib::CreateDelegates(delegates, runner);
    binding_checkgrammarlib::CreateDelegates(delegates, runner);
    binding_activity::CreateDelegates(delegates, runner);
    binding_getmenu::CreateDelegates(delegates, runner);
    binding_sendexammessage::CreateDelegates(delegates, runner);
    binding_exportexamrecord::CreateDelegates(delegates, runner);
    RegisterRecordingBindings(delegates, runner);
    binding_getapply::CreateDelegates(delegates, runner);
    binding_speechevaluation::CreateDelegates(delegates, runner);
    binding_stspeechevaluation::CreateDelegates(delegates, runner);
    binding_mydubbing::CreateDelegates(delegates, runner);
    binding_synccartoonalbumlist::CreateDelegates(delegates, runner);
    binding_synccartoonalbumlistdetail::CreateDelegates(delegates, runner);
}

// The handler set is declared after both routers, so it is constructed empty after them and filled
// in the body.
BrowserRouters::BrowserRouters(TavRunner& runner)
    : query_router_(JsQueryRouterBrowserSide::Create({})),
      message_router_(
          std::make_shared<TavMessageRouter>([&runner](TavMessageRouter::DelegateSet& delegates) {
              RegisterMessageDelegates(delegates, runner);
          })) {
    // This call has to come before the loop: it receives the still empty handler set to fill, and
    // its result becomes the message router's submission lane. With the order turned round, the
    // loop would find nothing to add.
    message_router_->SetSubmissionLane(CreateQueryMessageHandlers(handlers_, &runner));
    // The query router gets raw pointers; the handler set remains the owner.
    for (const auto& handler : handlers_) query_router_->AddHandler(handler.get(), false);
}

// Members are destroyed in reverse order of declaration, so the handlers would go while the query
// router still exists. Taking them off in the body keeps the router from holding pointers to
// destroyed handlers, also when someone else shares the router.
BrowserRouters::~BrowserRouters() {
    // Pending queries of a handler are answered (cancelled) before the handler goes.
    for (const auto& handler : handlers_) query_router_->RemoveHandler(handler.get());
}

void InstallWebAppServing(tav::browser::Platform& platform, const ProgramSettings& settings,
                          TavRunner& runner) {
    ResourceManagerSetup setup;
    // All fields are filled before SetupResourceManager sees the setup. The scheme factory below
    // gets a serving of its own, built from the same runner, so a change to how pages are served
    // has to reach both calls.
    setup.serving = tav::bridge::DefaultWebAppServing(runner);
    setup.loginSite = settings.h5_login_site;
    setup.loginSink = RunnerLoginSink(runner);
    SetupResourceManager(&platform.GetResourceManager(), setup);
    WebAppSchemeHandlerFactory::Register(tav::bridge::DefaultWebAppServing(runner));
}

// Gathers first and cleans last: values from every source go in raw, and the final loop trims them
// and drops the blank ones. Order is kept and duplicates stay.
std::vector<std::string> BrowserReachableAddresses(const ProgramSettings& settings) {
    std::vector<std::string> addresses = {settings.server_base_url, settings.web_base_url,
                                          settings.h5_login_site};
    for (const std::string& origin : httpclient::TrustedOrigins()) addresses.push_back(origin);
    // The list holds pointers to the settings' own strings, which avoids a copy of each one just
    // to walk over them.
    for (const std::string* value :
         {&settings.operator_login_host, &settings.standard_res_base, &settings.storage_url_prefix,
          &settings.answer_page_url, &settings.oss_endpoint})
        addresses.push_back(*value);
    const std::string extra = settings.browser_hosts;
    // With "a.com, b.com" (12 characters) the first pass takes "a.com" and sets start to 6; the
    // second finds no comma, takes " b.com" and sets start to 13, which ends the loop. Because of
    // the <=, an empty setting or a trailing comma gives one more empty piece, which the last loop
    // drops; substr allows a start equal to the length.
    for (std::size_t start = 0; start <= extra.size();) {
        std::size_t end = extra.find(',', start);
        if (end == std::string::npos) end = extra.size();
        addresses.push_back(extra.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> kept;
    for (std::string& address : addresses) {
        // Trims spaces and tabs in place. For an all-blank value the first erase gets npos as its
        // count and clears the string; the search below then returns npos as well, and npos + 1
        // wraps to 0, a valid position in an empty string.
        address.erase(0, address.find_first_not_of(" \t"));
        address.erase(address.find_last_not_of(" \t") + 1);
        if (!address.empty()) kept.push_back(address);
    }
    return kept;
}

}  // namespace tavclient

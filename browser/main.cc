// tavclientedu: the program entry of the browser process. One running instance per user (a
// second start hands its login token over and ends with -1), the front end served natively to
// Chromium, and a fixed shut-down order ending with the cache clean-up.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/client_handler.h"
#include "browser/startup.h"
#include "common/app_paths.h"
#include "platform/browser/command_line.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"
#include "platform/process/child_process.h"
#include "tavurin/bridge/js_query_router_renderer_side.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tavurin/bridge/tav_scheme.h"

namespace {

using namespace tav::browser;

// The renderer side of the query router in every document.
class RendererHandler : public RenderProcessHandler {
public:
    std::shared_ptr<JsQueryRouterRendererSide> router = JsQueryRouterRendererSide::Create({});
    void OnContextCreated(const BrowserPtr& b, const FramePtr& f, const ScriptContextPtr& c) override {
        router->OnContextCreated(b, f, c);
    }
    void OnContextReleased(const BrowserPtr& b, const FramePtr& f, const ScriptContextPtr& c) override {
        router->OnContextReleased(b, f, c);
    }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId source,
                                  const ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, source, m);
    }
};

// The token must not stay readable in /proc/<pid>/cmdline once it has been taken.
void ScrubArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::memset(argv[i], 0, std::strlen(argv[i]));
}

void OpenExternal(const std::string& url) {
    tav::ProcessOptions options;
    options.argv = {"xdg-open", url};
    options.searchPath = true;
    tav::SpawnDetached(options);
}

void StartCompanion(const std::string& app_dir) {
    const std::string path = app_dir + "TavExamProtectEdu";
    if (::access(path.c_str(), X_OK) != 0) return;
    tav::ProcessOptions options;
    options.argv = {path};
    tav::SpawnDetached(options);
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command_line(argc, argv);
    // The browser backend runs the renderer side in this process; other types have nothing to do.
    if (command_line.GetProcessType() != ProcessType::kBrowser) return 0;

    const std::string token = tavclient::ParseToken(command_line.GetArguments());
    ScrubArguments(argc, argv);

    tav::SingleInstanceLock instance(tavclient::kMutexName);
    if (instance.AlreadyExists()) {
        tavclient::HandOverToken(token);
        return -1;
    }

    // SIGTERM and SIGINT end the program in order: a watcher thread turns them into a quit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR2);  // ends the watcher at exit
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::string app_dir = tav::ProgramDir();
    std::mutex token_mutex;
    std::string current_token = token;  // kept in memory only, never written to a log

    devtools::ChromiumOptions options;
    options.headless = command_line.HasSwitch("headless");
    options.no_sandbox = ::geteuid() == 0;
    options.user_data_dir = app_dir + "cache";
    if (command_line.HasSwitch("test-type")) options.extra_switches.push_back("--test-type");
    if (command_line.HasSwitch("chromium-log")) options.log_path = command_line.GetSwitchValue("chromium-log");

    int exit_code = 0;
    {
        devtools::DevtoolsPlatform platform(options);
        auto renderer = std::make_shared<RendererHandler>();
        platform.SetRenderProcessHandler(renderer);
        SetupResourceManager(&platform.GetResourceManager(), ResourceManagerSetup{{app_dir, {}}, "", {}});
        WebAppSchemeHandlerFactory::Register({app_dir, {}});

        auto receiver = tavclient::CreateTokenReceiver([&](const std::string& t) {
            std::lock_guard<std::mutex> lock(token_mutex);
            current_token = t;
        });

        std::string error;
        if (!platform.Start(&error)) {
            std::fprintf(stderr, "tavclientedu: %s\n", error.c_str());
            return 1;
        }

        std::thread watcher([&platform, signals] {
            int signal = 0;
            if (sigwait(&signals, &signal) == 0 && signal != SIGUSR2) platform.PostTask(ThreadId::kUI, [&platform] {
                platform.QuitMessageLoop();
            });
        });

        tavclient::ClientHandler::Options client_options;
        client_options.query_router = JsQueryRouterBrowserSide::Create({});
        client_options.message_router = std::make_shared<TavMessageRouter>();
        client_options.app_dir = app_dir;
        client_options.debug_mode = [] { return false; };
        client_options.open_external = OpenExternal;
        client_options.load_url = [&platform](const BrowserPtr& b, const std::string& url) { platform.LoadURL(b, url); };
        client_options.on_closed = [&platform](const BrowserPtr&, bool main_window) {
            // Only the main window's close is the client's close.
            if (!main_window) return;
            tav::SendCopyDataTo(tavclient::kCompanionWindowClass, tavclient::kCompanionWindowTitle,
                                tavclient::kClientClosedCode, "", std::chrono::milliseconds(5000));
            platform.QuitMessageLoop();
        };
        auto client = std::make_shared<tavclient::ClientHandler>(client_options);
        platform.CreateBrowser(client, tavclient::kMainUrl);
        StartCompanion(app_dir);

        platform.RunMessageLoop();

        receiver.reset();
        platform.Shutdown();
        pthread_kill(watcher.native_handle(), SIGUSR2);
        watcher.join();
    }
    tavclient::CleanCacheFolder(app_dir + "cache");
    return exit_code;
}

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

#include "browser/browser_services.h"
#include "browser/client_handler.h"
#include "browser/crash_handling.h"
#include "browser/program_updater.h"
#include "browser/startup.h"
#include "common/app_paths.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_result_backend.h"
#include "platform/browser/command_line.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/browser/devtools/renderer_child_platform.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"
#include "platform/process/child_process.h"
#include "renderer/renderer_app.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using namespace tav::browser;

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

// The renderer side of the documents. Made before the browser process's TavRunner, so that
// TavRunner::Get stays the browser process's object while both live in this process.
std::shared_ptr<RendererApp> CreateRendererApp(const tavclient::ProgramSettings& settings) {
    RendererApp::Settings renderer_settings;
    renderer_settings.appDir = settings.app_dir;
    renderer_settings.serverBaseUrl = settings.server_base_url;
    renderer_settings.webBaseUrl = settings.web_base_url;
    return std::make_shared<RendererApp>(renderer_settings);
}

int RunBrowserProcess(const CommandLine& command_line, const std::string& token) {
    // SIGTERM and SIGINT end the program in order: a watcher thread turns them into a quit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR2);  // ends the watcher at exit
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const tavclient::ProgramSettings settings = tavclient::ProgramSettings::FromEnvironment();
    const std::string& app_dir = settings.app_dir;
    auto renderer_app = CreateRendererApp(settings);

    // Start-up in its fixed order: the service object first, then the browser. The server
    // backends outlive the runner, which may still call them while it shuts down.
    HttpResultServerBackend result_backend;
    auto runner = std::make_unique<TavRunner>();
    HttpSessionBackend session_backend;
    runner->SetResultServerBackend(&result_backend);
    runner->InstallAudioServices();
    runner->Services().checkUpdateWithoutUi = tavclient::CheckUpdateWithoutUi;
    tavclient::StartBrowserRunner(*runner, &session_backend, settings, StringUtil::Utf8ToAnsi(token));
    // The update shut-down quits through the signal watcher below, as SIGTERM does.
    tavclient::UpdaterHooks updater_hooks;
    updater_hooks.quit = [] { ::kill(::getpid(), SIGTERM); };
    tavclient::SetupUpdater(updater_hooks);

    devtools::ChromiumOptions options;
    options.headless = command_line.HasSwitch("headless");
    options.no_sandbox = ::geteuid() == 0;
    options.user_data_dir = app_dir + "cache";
    options.renderer_program = "/proc/self/exe";
    if (command_line.HasSwitch("test-type")) options.extra_switches.push_back("--test-type");
    if (command_line.HasSwitch("chromium-log")) options.log_path = command_line.GetSwitchValue("chromium-log");

    int exit_code = 0;
    {
        devtools::DevtoolsPlatform platform(options);
        platform.SetRenderProcessHandler(renderer_app);
        tavclient::InstallWebAppServing(platform, settings);

        // A second start's token becomes the argument token; it is never logged.
        TavRunner* runner_ptr = runner.get();
        auto receiver = tavclient::CreateTokenReceiver([runner_ptr](const std::string& t) {
            runner_ptr->SetArgToken(StringUtil::Utf8ToAnsi(t));
        });

        std::string error;
        if (platform.Start(&error)) {
            std::thread watcher([&platform, signals] {
                int signal = 0;
                if (sigwait(&signals, &signal) == 0 && signal != SIGUSR2)
                    platform.PostTask(ThreadId::kUI, [&platform] { platform.QuitMessageLoop(); });
            });

            auto routers = std::make_shared<tavclient::BrowserRouters>();
            tavclient::ClientHandler::Options client_options;
            client_options.query_router = routers->query_router();
            client_options.message_router = routers->message_router();
            client_options.app_dir = app_dir;
            // Debug mode is switched only by the configured chords. Chromium cannot open its
            // developer tools over the DevTools pipe, so no developer-tools action is set.
            client_options.debug_mode = [runner_ptr] { return runner_ptr->IsDebugMode(); };
            client_options.set_debug_mode = [runner_ptr](bool on) { runner_ptr->SetDebugMode(on); };
            client_options.key_settings = tavclient::KeySettingsFromEnvironment();
            client_options.show_message = [](const std::string& text, const std::string& caption) {
                std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            };
            client_options.open_external = OpenExternal;
            client_options.load_url = [&platform](const BrowserPtr& b, const std::string& url) {
                platform.LoadURL(b, url);
            };
            client_options.on_closed = [&platform](const BrowserPtr&, bool main_window) {
                // Only the main window's close is the client's close.
                if (!main_window) return;
                tav::SendCopyDataTo(tavclient::kCompanionWindowClass, tavclient::kCompanionWindowTitle,
                                    tavclient::kClientClosedCode, "", std::chrono::milliseconds(5000));
                platform.QuitMessageLoop();
            };
            platform.CreateBrowser(std::make_shared<tavclient::ClientHandler>(client_options), tavclient::kMainUrl);
            StartCompanion(app_dir);

            platform.RunMessageLoop();

            receiver.reset();
            platform.Shutdown();
            pthread_kill(watcher.native_handle(), SIGUSR2);
            watcher.join();
        } else {
            // Without a browser there is no window to run; the shut-down below still runs.
            std::fprintf(stderr, "tavclientedu: %s\n", error.c_str());
            exit_code = 1;
            receiver.reset();
            platform.Shutdown(std::chrono::milliseconds(0));
        }
    }
    runner->Shutdown();
    tavclient::CleanupUpdater();
    tavclient::UninstallCrashReporter();
    tavclient::CleanCacheFolder(app_dir + "cache");
    runner.reset();
    renderer_app.reset();
    tavclient::FinishShutdownForUpdate();
    return exit_code;
}

// The renderer child that the browser process starts: the renderer side of every page (its own
// TavRunner with the renderer flag, which opens no database) until the browser process lets it
// go. It takes no token and no single-instance lock.
int RunRendererProcess(const CommandLine& command_line) {
    auto renderer_app = CreateRendererApp(tavclient::ProgramSettings::FromEnvironment());
    return devtools::RunRendererChild(command_line, std::move(renderer_app));
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command_line(argc, argv);
    tavclient::InstallCrashReporter(tav::ProgramDir(), command_line.GetProcessType() == ProcessType::kBrowser);
    switch (command_line.GetProcessType()) {
        case ProcessType::kBrowser: break;
        case ProcessType::kRenderer: return RunRendererProcess(command_line);
        case ProcessType::kOther: return 0;  // no other helper processes here
    }

    const std::string token = tavclient::ParseToken(command_line.GetArguments());
    ScrubArguments(argc, argv);

    tav::SingleInstanceLock instance(tavclient::kMutexName);
    if (instance.AlreadyExists()) {
        tavclient::HandOverToken(token);
        return -1;
    }
    return RunBrowserProcess(command_line, token);
}

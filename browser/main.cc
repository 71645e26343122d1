// tavclientedu: the program entry of the browser process. One running instance per user (a
// second start hands its login token over and ends, with 0 when the running window answered),
// the front end served natively to Chromium, and a fixed shut-down order ending with the cache
// clean-up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_services.h"
#include "browser/client_app.h"
#include "browser/client_handler.h"
#include "browser/client_handler_osr.h"
#include "browser/companion_keeper.h"
#include "browser/crash_handling.h"
#include "browser/main_context.h"
#include "browser/main_message_loop.h"
#include "browser/osr_window_x11.h"
#include "browser/page_dialogs.h"
#include "browser/program_log.h"
#include "browser/program_updater.h"
#include "browser/root_window_x11.h"
#include "browser/start_failure.h"
#include "browser/startup.h"
#include "browser/window_rules.h"
#include "common/app_paths.h"
#include "common/curl_transfer.h"
#include "common/data_folder_links.h"
#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "database/sql_database.h"
#include "platform/browser/command_line.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/browser/devtools/host_lock.h"
#include "platform/browser/devtools/renderer_child_platform.h"
#include "platform/browser/devtools/server_cors.h"
#include "platform/browser/startup_phases.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"
#include "platform/ipc/unique_fd.h"
#include "platform/process/child_process.h"
#include "platform/x11/browser_windows.h"
#include "platform/x11/message_box.h"
#include "platform/x11/x11_window.h"
#include "renderer/renderer_app.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/bridge/renderer_start_info.h"
#include "tavurin/bridge/tav_renderer_delegate.h"
#include "tavurin/bridge/web_app_serving.h"
#include "tavurin/httpclient/httpclient_result_backend.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using namespace tav::browser;

// How long the browser (and then the renderer child) may take to end in order once the window
// closes before it is killed. Its profile is deleted right after, so an orderly end saves
// nothing worth a pupil's wait; on a loaded machine Chromium's own exit takes seconds. The
// program does not wait for the browser's exit itself: the profile's cleaner does.
constexpr std::chrono::milliseconds kBrowserCloseLimit{2000};

// The profile's cleaner is this program, started with --type=profile-cleaner.
constexpr char kCleanerProgram[] = "/proc/self/exe";
// The descriptors a cleaner that is handed the closing browser gets: the browser's process
// descriptor and the profile's lock.
constexpr int kHandedBrowserFd = 3;
constexpr int kHandedLockFd = 4;
// Longer than the cleaner's wait for the browser (kBrowserCloseLimit) and its kill.
constexpr std::chrono::milliseconds kProfileLockWait{10000};

std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
}

// At exit, with the browser still ending after its close: the cleaner is handed the browser
// (it waits for its end, killing it at the deadline), the profile and the profile's lock, so
// that the program ends now. It swaps the profile for an empty one once the browser has ended,
// and only then lets the lock go: a new start waits for that before it touches the profile, so
// that no browser still writes to it. False when it could not be started.
bool HandOverProfile(const devtools::ClosingBrowser& closing, const std::string& profile,
                     int lock_fd) {
    // Moved out of the way of the descriptors they go to.
    tav::UniqueFd browser_fd(::fcntl(closing.pidfd.get(), F_DUPFD_CLOEXEC, 10));
    tav::UniqueFd lock(lock_fd >= 0 ? ::fcntl(lock_fd, F_DUPFD_CLOEXEC, 10) : -1);
    if (!browser_fd.valid()) return false;
    tav::ProcessOptions options;
    options.argv = {kCleanerProgram, "--type=profile-cleaner", "--profile=" + profile,
                    "--browser=" + std::to_string(closing.pid),
                    "--browser-limit-ms=" + std::to_string(TimeLeft(closing.deadline).count())};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, browser_fd.get(), kHandedBrowserFd);
    if (lock.valid())
        posix_spawn_file_actions_adddup2(&actions, lock.get(), kHandedLockFd);
    else
        posix_spawn_file_actions_addopen(&actions, kHandedLockFd, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, kHandedLockFd + 1);
    int rc = 0;
    const pid_t pid = tav::SpawnWithActions(options, &actions, tav::SpawnGroup::kOwnSession, &rc);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) TAV_LOG("cannot start the profile cleaner: %s", std::strerror(rc));
    return pid > 0;
}

// The cleaner: deletes the trash folders it is given and ends. Handed a closing browser, it
// first waits for the browser's end and swaps the profile (see HandOverProfile).
int RunProfileCleaner(const CommandLine& command_line) {
    std::vector<std::string> trash = command_line.GetArguments();
    if (command_line.HasSwitch("profile")) {
        const pid_t browser =
            static_cast<pid_t>(std::atoll(command_line.GetSwitchValue("browser").c_str()));
        // Only a real hand-over: a browser this process holds a descriptor of.
        if (!devtools::IsProcessDescriptorOf(kHandedBrowserFd, browser)) return 1;
        devtools::EndClosingBrowser(kHandedBrowserFd, browser,
                                    std::chrono::milliseconds(std::atoll(
                                        command_line.GetSwitchValue("browser-limit-ms").c_str())));
        ::close(kHandedBrowserFd);
        const std::vector<std::string> swapped =
            tavclient::SwapProfileFolder(command_line.GetSwitchValue("profile"));
        trash.insert(trash.end(), swapped.begin(), swapped.end());
        ::close(kHandedLockFd);
    }
    return tavclient::RunProfileCleaner(trash);
}

// The token must not stay readable in /proc/<pid>/cmdline once it has been taken.
void ScrubArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::memset(argv[i], 0, std::strlen(argv[i]));
}

void OpenExternal(const std::string& url) {
    tav::ProcessOptions options;
    options.argv = tavclient::ExternalOpenCommand(url);
    if (options.argv.empty()) {
        TAV_LOG("an address that is no plain web address is not handed to the desktop");
        return;
    }
    options.searchPath = true;
    // At most one a second, as every road of the program to the desktop's opener.
    if (tav::SpawnDesktopOpener(options) < 0)
        TAV_LOG("an address for the desktop's browser was dropped: one a second at most");
}

// The companion lies beside this executable under its regional file name; it starts in its
// guard mode (no arguments) and finds the data folder as this program does (same settings files
// and environment). False when it could not be started.
bool StartCompanion() {
    const std::string path = tav::OsPath(tav::InstallDir() + tavclient::kCompanionFileName);
    if (::access(path.c_str(), X_OK) != 0) {
        const int err = errno;
        TAV_LOG("cannot start the companion %s: %s", path.c_str(), std::strerror(err));
        std::fprintf(stderr, "tavclientedu: cannot start the companion %s: %s\n", path.c_str(),
                     std::strerror(err));
        return false;
    }
    tav::ProcessOptions options;
    options.argv = {path};
    int err = 0;
    if (tav::SpawnDetached(options, &err) < 0) {
        TAV_LOG("cannot start the companion %s: %s", path.c_str(), std::strerror(err));
        std::fprintf(stderr, "tavclientedu: cannot start the companion %s: %s\n", path.c_str(),
                     std::strerror(err));
        return false;
    }
    return true;
}

// The companion for the client's life (started at once, and again when all of it went), or
// null when the settings say that tests stand in their own.
std::unique_ptr<tavclient::CompanionKeeper> KeepCompanion() {
    if (tav::Settings().start_companion == "0") {
        TAV_LOG("the companion is not started (TAV_START_COMPANION=0)");
        return nullptr;
    }
    tavclient::CompanionKeeper::Options options;
    options.start = StartCompanion;
    // The companion of this data folder: its windows are scoped by the folder's key, so that a
    // companion of another session on the same runtime folder is not taken for this one.
    const std::string scope = tav::DataFolderKey();
    options.guard_alive = [scope] {
        return tav::FindLocalWindow(tavclient::kCompanionWindowClass,
                                    tavclient::kCompanionGuardTitle, scope)
            .has_value();
    };
    options.any_alive = [scope] {
        for (const char* title : tavclient::kCompanionWindowTitles)
            if (tav::FindLocalWindow(tavclient::kCompanionWindowClass, title, scope)) return true;
        return false;
    };
    options.restarted = [](int restarts) {
        TAV_LOG("the companion's guard was gone and nothing brought it back: started again (%d)",
                restarts);
    };
    auto keeper = std::make_unique<tavclient::CompanionKeeper>(std::move(options));
    keeper->Start();
    return keeper;
}

// The renderer side of the documents, in the renderer child.
std::shared_ptr<RendererApp> CreateRendererApp(const tavclient::ProgramSettings& settings) {
    RendererApp::Settings renderer_settings;
    renderer_settings.appDir = tav::ProgramDir();
    renderer_settings.serverBaseUrl = settings.server_base_url;
    renderer_settings.webBaseUrl = settings.web_base_url;
    return std::make_shared<RendererApp>(renderer_settings);
}

// The renderer child runs on the settings its program handed it (--settings-fd): the same
// values as the program's, whatever the files say by now. Started without them (by hand, or by
// a test), it reads its own.
void TakeHandedSettings(const CommandLine& command_line) {
    if (!command_line.HasSwitch("settings-fd")) return;
    const int fd = std::atoi(command_line.GetSwitchValue("settings-fd").c_str());
    if (fd <= STDERR_FILENO) return;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    tav::ProgramSettings handed;
    if (tav::ParseSerializedSettings(text, &handed))
        tav::InstallSettings(handed);
    else
        std::fprintf(stderr, "tavclientedu: the renderer's handed settings cannot be read\n");
}

// One line on standard error and in the log.
void Tell(const std::string& line) { TAV_TELL("%s", line.c_str()); }

// SIGTERM and SIGINT end the program in order: a watcher thread turns them into a quit.
sigset_t BlockQuitSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR2);  // ends the watcher at exit
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// The browser process's recorder is made ready beside the start-up (the saved microphone, the
// device list and the chosen microphone's stream), so that a page's "JsExt.Recording" records at
// once; joined before the runner shuts down.
struct RecorderWarmUp {
    std::thread thread{[] {
        if (tavurin::TavRecording* recorder = tavurin::TavRecording::Get()) recorder->Init();
    }};
    void Join() {
        if (thread.joinable()) thread.join();
    }
    ~RecorderWarmUp() { Join(); }
};

// The browser process from its start to its end, one step after the other in a fixed order.
// The members are declared in the order they come to life, so that at the end they go in the
// reverse one: the profile's lock, the main context, the companion's keeper, the recorder's
// warm-up, the server backends (which the runner may still call while it shuts down) and the
// data folder's lock last. What is made on the way (the runner, the main context, the
// profile's lock) waits empty until its step; the runner is let go in Finish, before all of
// them, and the browser platform lives within RunBrowser.
class BrowserProcess {
  public:
    BrowserProcess(const CommandLine& command_line, const std::string& token,
                   const tav::LoadedSettings& loaded, const tav::SettingsSources& sources,
                   int instance_lock_error, const sigset_t& signals)
        : command_line_(command_line),
          token_(token),
          loaded_(loaded),
          sources_(sources),
          instance_lock_error_(instance_lock_error),
          signals_(signals),
          settings_(tav::Settings()),
          headless_(command_line.HasSwitch("headless")) {}
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // The start-up steps; those that can end the start give the program's exit code then.
    std::optional<int> ClaimDataFolder();
    void LogProgramStart();
    std::optional<int> CheckStartNeeds();
    void MakeRunner();
    void StartRunner();
    void SetUpUpdater();
    void MakeMainContext();
    void ReplaceLastProfile();
    void SetChromiumOptions();
    // The browser and its window, from the platform's start to the shut-down of both.
    void RunBrowser();
    // The shut-down steps after the browser's.
    void ShutDownRunner();
    void EmptyProfile();
    int Finish();

  private:
    // What lives as long as the browser platform does (see RunBrowser), in the same order.
    struct Session {
        explicit Session(const devtools::ChromiumOptions& options) : platform(options) {}
        devtools::DevtoolsPlatform platform;
        std::optional<tavclient::MainMessageLoopStd> loop;
        std::unique_ptr<tav::LocalWindow> receiver;
        std::shared_ptr<tavclient::BrowserRouters> routers;
        tavclient::ClientHandler::Options client_options;
        // Watches Chromium's windows (see HookPlatformWindows); it keeps the app window from
        // the screen until the main window hosts it.
        std::unique_ptr<tav::x11::BrowserWindowGuard> window_guard;
        tavclient::RootWindowManager::Environment environment;
        std::atomic<bool> quit_asked{false};
        std::atomic<int> quit_signal{0};
        std::thread watcher;
        std::string error;
    };

    // A start that cannot go on says why, to the pupil as well, and ends.
    int FailStart(const tavclient::StartFailure& failure, const char* how);
    void ConnectPlatform(Session& s);
    void TakeSecondStarts(Session& s);
    void MakeClientOptions(Session& s);
    void MakeBrowserBackend(Session& s);
    void MakeWindowEnvironment(Session& s);
    void HookPlatformWindows(Session& s);
    void WatchQuitSignals(Session& s);
    void StopWatcher(Session& s);
    void RunMainWindow(Session& s);
    void EndWithoutWindow(Session& s);

    const CommandLine& command_line_;
    const std::string& token_;
    const tav::LoadedSettings& loaded_;
    const tav::SettingsSources& sources_;
    const int instance_lock_error_;
    const sigset_t signals_;
    const tavclient::ProgramSettings& settings_;
    const bool headless_;
    std::string app_dir_;     // code page, as the runner keeps it
    std::string os_app_dir_;  // for Chromium and the file system
    tavclient::DataFolderClaim data_folder_;
    std::optional<HttpResultServerBackend> result_backend_;
    std::unique_ptr<TavRunner> runner_;
    std::optional<HttpSessionBackend> session_backend_;
    std::optional<RecorderWarmUp> recorder_warm_up_;
    tavclient::UpdaterHooks updater_hooks_;
    // Made before the main context, whose windows' close tells it to stop, and gone after it.
    std::unique_ptr<tavclient::CompanionKeeper> companion_;
    std::optional<tavclient::MainContextImpl> context_;
    tavclient::FrameworkSettings framework_settings_;
    devtools::ChromiumOptions options_;
    bool off_screen_ = false;
    std::optional<tav::SingleInstanceLock> profile_lock_;
    int exit_code_ = 0;
    std::string how_ended_ = "its window was closed";
    // The browser after its close, still ending (see HandOverProfile).
    devtools::ClosingBrowser closing_;
    // Debug mode as the threads that watch Chromium's windows and targets read it.
    std::atomic<bool> debug_on_{false};
};

int BrowserProcess::FailStart(const tavclient::StartFailure& failure, const char* how) {
    tavclient::TellStartFailure(failure, headless_);
    TAV_LOG("%s", tavclient::ProgramEndLine(how, 1).c_str());
    tavclient::UninstallCrashReporter();
    return 1;
}

std::optional<int> BrowserProcess::ClaimDataFolder() {
    MarkStartupPhase("settings-read");
    app_dir_ = tav::ProgramDir();
    os_app_dir_ = tav::OsPath(app_dir_);
    // One program per data folder, whatever runtime folder it was started with. A start that
    // finds the folder held behaves as a second start does: it hands its token to the running
    // program's window when it reaches it, and ends without touching anything in the folder
    // (its log and the browser profile above all).
    data_folder_ = tavclient::ClaimDataFolder(os_app_dir_);
    if (data_folder_.in_use) {
        const bool handed = tavclient::HandOverTokenTo(data_folder_.holder_window, token_);
        std::fprintf(stderr, "tavclientedu: %s\n",
                     tavclient::DataFolderInUseNotice(os_app_dir_, data_folder_.holder_pid, handed,
                                                      !token_.empty())
                         .c_str());
        tavclient::UninstallCrashReporter();
        return handed ? 0 : 1;
    }
    if (std::string error; !tavclient::DataFolderWritable(os_app_dir_, &error)) {
        // Nothing can be stored, the browser's profile included: say so instead of a browser
        // that fails to start for a reason nobody sees.
        return FailStart(tavclient::DataFolderFailure(os_app_dir_, error),
                         "its data folder cannot be written");
    }
    return std::nullopt;
}

void BrowserProcess::LogProgramStart() {
    // Before anything is written there: a symbolic link in the data folder is not the
    // program's, and nothing is written through one.
    const std::vector<std::string> links_removed = tav::RemoveDataFolderLinks(os_app_dir_);
    // Read before this run writes its own start.
    const std::string unfinished =
        CLogHelper::Instance().IsEnabled()
            ? tavclient::UnfinishedRunLine(tav::OsPath(CLogHelper::Instance().LogPath()))
            : std::string();

    // The log starts with the run: version, settings and servers; what the settings' reading
    // found amiss goes to standard error as well.
    for (const std::string& line : tavclient::ProgramStartLines(loaded_, sources_))
        TAV_LOG("%s", line.c_str());
    for (const std::string& notice : loaded_.notices)
        std::fprintf(stderr, "tavclientedu: settings: %s\n", notice.c_str());
    if (!unfinished.empty()) TAV_LOG("%s", unfinished.c_str());
    for (const std::string& line : links_removed) Tell(line);
}

std::optional<int> BrowserProcess::CheckStartNeeds() {
    // A window needs an X display; without one Chromium would only end with its reason in its
    // own output.
    if (std::string error; !headless_ && !tav::x11::DisplayOpens(&error)) {
        Tell(error);
        TAV_LOG("%s", tavclient::ProgramEndLine("no X display", 1).c_str());
        tavclient::UninstallCrashReporter();
        return 1;
    }
    // The runtime folder holds the locks and sockets by which a second start and the companion
    // reach this program.
    if (instance_lock_error_ != 0)
        return FailStart(
            tavclient::RuntimeFolderFailure(tav::RuntimeDir(), std::strerror(instance_lock_error_)),
            "its runtime folder cannot be used");
    // Nothing to show without a browser, nor without the front end's start page (Chromium
    // would show its own English error page).
    if (devtools::FindChromium({}).empty())
        return FailStart(tavclient::BrowserMissing(settings_.chromium), "no browser found");
    const std::string install_dir = tav::InstallDir();
    const std::string front_end = tav::OsPath(tav::FrontEndDir(install_dir, app_dir_));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(front_end + "index.html", ec))
        return FailStart(
            tavclient::FrontEndMissing(tav::OsPath(tav::ReadOnlyFile(install_dir, "web/")),
                                       os_app_dir_ + "web/"),
            "no front end");
    return std::nullopt;
}

// Start-up in its fixed order: the service object first, then the browser. The server
// backends outlive the runner, which may still call them while it shuts down.
void BrowserProcess::MakeRunner() {
    MarkStartupPhase("data-folder-checked");
    result_backend_.emplace();
    runner_ = std::make_unique<TavRunner>(ProcessRole::kBrowser);
    session_backend_.emplace();
    runner_->SetResultServerBackend(&*result_backend_);
    runner_->InstallAudioServices();
    runner_->Services().checkUpdateWithoutUi = tavclient::CheckUpdateWithoutUi;
    MarkStartupPhase("runner-made");
}

void BrowserProcess::StartRunner() {
    tavclient::StartBrowserRunner(*runner_, &*session_backend_, settings_,
                                  StringUtil::Utf8ToAnsi(token_));
    MarkStartupPhase("runner-started");
    recorder_warm_up_.emplace();
}

void BrowserProcess::SetUpUpdater() {
    // The update shut-down quits through the signal watcher, as SIGTERM does.
    updater_hooks_.quit = [] { ::kill(::getpid(), SIGTERM); };
    tavclient::SetupUpdater(updater_hooks_);
    MarkStartupPhase("updater-set-up");
}

void BrowserProcess::MakeMainContext() {
    // The main context knows the browser's settings: profile (cache) folder, user agent, locale.
    context_.emplace(command_line_, /*terminate_when_all_windows_closed=*/true);
    context_->PopulateSettings(&framework_settings_);
    // Off-screen rendering: Chromium shows no window of its own; the program's window draws
    // the frames it streams.
    off_screen_ = framework_settings_.windowless_rendering_enabled;
    options_.headless = headless_ || off_screen_;
    options_.user_data_dir = tav::OsPath(framework_settings_.cache_path);
}

void BrowserProcess::ReplaceLastProfile() {
    // What a previous run left in the profile (it is emptied at exit, which a crash or a kill
    // skips) goes before Chromium opens it: the next pupil on the machine must not find the
    // last one's cookies and stored page data. It is moved aside at once and deleted by a
    // cleaner process while Chromium starts on an empty folder. The data folder's lock is
    // held, so no other program runs on it; the cleaner of the run before may
    // still wait for that run's browser to end (see HandOverProfile), which is waited for, so
    // that no browser still writes to the profile once it is swapped. Its wait for the browser
    // is bounded, and so is this one.
    profile_lock_.emplace(
        tav::SingleInstanceLock::AtPath{os_app_dir_ + tavclient::kProfileLockFile},
        kProfileLockWait);
    if (!profile_lock_->Held())
        TAV_LOG(
            "the browser profile's lock could not be taken (%s); the profile is replaced all "
            "the same",
            profile_lock_->AlreadyExists() ? "still held" : std::strerror(profile_lock_->error()));
    tavclient::ReplaceProfileFolder(options_.user_data_dir, kCleanerProgram);
    MarkStartupPhase("profile-cleaned");
}

void BrowserProcess::SetChromiumOptions() {
    options_.user_agent = framework_settings_.user_agent;
    options_.lang = framework_settings_.locale;
    options_.renderer_program = "/proc/self/exe";
    options_.renderer_settings = tav::SerializeSettings(settings_);
    // Only the program's own front end may learn the position.
    options_.geolocation_origins = {"http://webapps"};
    // The application object's switches that Chromium still knows; the GPU ones are already
    // there (the backend always draws without the GPU).
    for (const std::string& s : tavclient::ClientAppBrowser::ChromiumSwitches(command_line_))
        if (s != "--disable-gpu" && s != "--disable-gpu-compositing")
            options_.extra_switches.push_back(s);
    // The front end's documents may read the replies of the configured servers, no others.
    for (const std::string& origin : httpclient::TrustedOrigins())
        options_.server_origins.push_back(devtools::ServerOrigin(origin));
    // Chromium reaches the configured addresses and no others.
    options_.reachable_addresses = tavclient::BrowserReachableAddresses(settings_);
    options_.on_slow_start = [](std::chrono::seconds waited) {
        TAV_TELL("the browser is slow to start (%llds); still waiting for it while it works",
                 static_cast<long long>(waited.count()));
    };
    if (command_line_.HasSwitch("chromium-log"))
        options_.log_path = command_line_.GetSwitchValue("chromium-log");
}

void BrowserProcess::RunBrowser() {
    // The renderer side of the pages lives in the renderer child only.
    Session s(options_);
    MarkStartupPhase("platform-made");
    ConnectPlatform(s);
    TakeSecondStarts(s);
    MakeClientOptions(s);
    MakeBrowserBackend(s);
    MakeWindowEnvironment(s);
    HookPlatformWindows(s);
    WatchQuitSignals(s);
    MarkStartupPhase("browser-starting");
    if (context_->Initialize([&s] { return s.platform.Start(&s.error); }, std::move(s.environment)))
        RunMainWindow(s);
    else
        EndWithoutWindow(s);
}

void BrowserProcess::ConnectPlatform(Session& s) {
    devtools::DevtoolsPlatform& platform = s.platform;
    // Chromium's own windows and pages (developer tools, tabbed windows, chrome: pages) stay
    // only in debug mode.
    platform.SetBrowserWindowsAllowed([this] { return debug_on_.load(); });
    tavclient::InstallWebAppServing(platform, settings_, *runner_);
    // The renderer child (and one started again after it died) knows the token and login.
    platform.SetRendererStartInfo(
        [runner_ptr = runner_.get()] { return tav::bridge::MakeRendererStartInfo(*runner_ptr); });
    s.loop.emplace([&platform] { platform.RunMessageLoop(); },
                   [&platform] { platform.QuitMessageLoop(); });
}

void BrowserProcess::TakeSecondStarts(Session& s) {
    // A second start's token becomes the argument token (it is never logged), and the main
    // window comes forward, also for a start without token.
    TavRunner* runner_ptr = runner_.get();
    tavclient::MainContextImpl& context = *context_;
    s.receiver = tavclient::CreateTokenReceiver([runner_ptr, &context](const std::string& t) {
        TAV_LOG("a second start handed over to this program: %s",
                t.empty() ? "its window comes forward (no token)"
                          : "its window comes forward and the start's token is taken "
                            "for the next login (the token itself is not logged)");
        if (!t.empty()) runner_ptr->SetArgToken(StringUtil::Utf8ToAnsi(t));
        PostTask(ThreadId::kUI, [&context, t] {
            auto* manager = context.GetRootWindowManager();
            auto main_window = manager ? manager->main_window() : nullptr;
            if (!main_window) return;
            // The page's script runs in the renderer, which answers app.getArgToken itself
            // (a renderer started again later gets the token with its start information).
            if (auto browser = t.empty() ? nullptr : main_window->GetBrowser())
                if (auto frame = browser->GetMainFrame()) {
                    auto message =
                        tav::browser::ProcessMessage::Create(TavRendererDelegate::kArgTokenMessage);
                    message->GetArgumentList().SetString(0, t);
                    frame->SendProcessMessage(tav::browser::ProcessId::kRenderer, message);
                }
            main_window->BringToFront();
        });
    });
}

void BrowserProcess::MakeClientOptions(Session& s) {
    devtools::DevtoolsPlatform& platform = s.platform;
    TavRunner* runner_ptr = runner_.get();
    s.routers = std::make_shared<tavclient::BrowserRouters>(*runner_);
    tavclient::ClientHandler::Options& client_options = s.client_options;
    client_options.query_router = s.routers->query_router();
    client_options.message_router = s.routers->message_router();
    client_options.app_dir = os_app_dir_;
    client_options.front_end_dir = tav::OsPath(runner_->GetFrontEndDir());
    // Debug mode is switched only by the configured chords; in it the keyboard filter opens
    // Chromium's developer tools (Chromium's own keys for them never reach it).
    client_options.show_devtools = [&platform](const BrowserPtr& b, int, int) {
        platform.ShowDevTools(b);
    };
    client_options.runner = runner_ptr;
    client_options.debug_mode = [runner_ptr] { return runner_ptr->IsDebugMode(); };
    client_options.set_debug_mode = [runner_ptr, this](bool on) {
        runner_ptr->SetDebugMode(on);
        debug_on_ = on;
    };
    client_options.key_settings = tavclient::KeySettingsFromEnvironment();
    // The debug-mode notice comes up as a box on the screen; without a display (headless)
    // it goes to standard error.
    client_options.show_message = [headless = headless_](const std::string& text,
                                                         const std::string& caption) {
        if (headless || !tav::x11::ShowMessageBox(text, caption))
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    };
    client_options.render_template = tav::bridge::RunnerTemplateRenderer(*runner_ptr);
    client_options.load_frame_url = [&platform](const FramePtr& f, const std::string& url) {
        platform.LoadURLInFrame(f, url);
    };
    client_options.run_script = [&platform](const BrowserPtr& b, const std::string& script) {
        platform.ExecuteScript(b, script);
    };
    client_options.operator_login_host = tavclient::OperatorLoginHostFromEnvironment();
    client_options.startup_url = tavclient::kMainUrl;
    client_options.console_log_path = context_->GetConsoleLogPath();
    client_options.open_external = OpenExternal;
    client_options.load_url = [&platform](const BrowserPtr& b, const std::string& url) {
        platform.LoadURL(b, url);
    };
}

// What the root window manager does with Chromium's browsers, through the platform.
void BrowserProcess::MakeBrowserBackend(Session& s) {
    devtools::DevtoolsPlatform& platform = s.platform;
    tavclient::RootWindowManager::Environment& environment = s.environment;
    environment.backend.create_browser = [&platform](std::shared_ptr<BrowserClient> client,
                                                     const std::string& url) {
        platform.CreateBrowser(std::move(client), url);
    };
    environment.backend.close_browser = [&platform](const BrowserPtr& b, bool force) {
        platform.CloseBrowser(b, force);
    };
    environment.backend.go_back = [&platform](const BrowserPtr& b) { platform.GoBack(b); };
    environment.backend.is_draggable_at = [&platform](const BrowserPtr& b, int x, int y) {
        return platform.IsDraggableAt(b, x, y, std::chrono::milliseconds(300));
    };
    environment.backend.set_host = [](const BrowserPtr& b, HostWindow* host) {
        if (auto d = std::dynamic_pointer_cast<devtools::DevtoolsBrowser>(b))
            d->SetHostOverride(host);
    };
    environment.backend.make_client = [client_options = s.client_options] {
        return std::make_shared<tavclient::ClientHandler>(client_options);
    };
    environment.backend.make_osr_client =
        [client_options = s.client_options](tavclient::OsrWindowWin* osr_window) {
            return std::make_shared<tavclient::ClientHandlerOsr>(client_options, osr_window);
        };
}

// The main window's drawing and windows, and what it tells when it closes.
void BrowserProcess::MakeWindowEnvironment(Session& s) {
    devtools::DevtoolsPlatform& platform = s.platform;
    tavclient::RootWindowManager::Environment& environment = s.environment;
    {
        tavclient::OsrSettings osr;
        context_->PopulateOsrSettings(&osr);
        environment.osr_settings.transparent = osr.transparent;
        environment.osr_settings.show_update_rect = osr.show_update_rect;
        environment.osr_settings.bg_color = osr.bg_color;
    }
    if (off_screen_) {
        // The main window is the program's own X11 window with the off-screen window in it.
        environment.native_window_factory =
            [](const NativeWindowParams& params,
               NativeWindowDelegate* d) -> std::unique_ptr<NativeWindow> {
            return tav::x11::X11Window::Create(params, d);
        };
        environment.screen = [] { return tav::x11::ScreenSize(); };
    } else if (!options_.headless) {
        // The main window is the program's own X11 window; Chromium's app window is hosted in
        // it.
        environment.backend.find_native_window =
            [&platform, &window_guard = s.window_guard](const BrowserPtr&) -> unsigned long {
            // The app window the guard kept from the screen; else (it showed before the
            // guard saw it) the one the window manager shows.
            if (window_guard)
                if (const unsigned long kept =
                        window_guard->TakeAppWindow(std::chrono::milliseconds(10000)))
                    return kept;
            return tav::x11::FindTopLevelWindow("chromium", platform.browser_pid(), {},
                                                std::chrono::milliseconds(10000));
        };
        environment.native_window_factory =
            [](const NativeWindowParams& params,
               NativeWindowDelegate* d) -> std::unique_ptr<NativeWindow> {
            return tav::x11::X11Window::Create(params, d);
        };
        environment.screen = [] { return tav::x11::ScreenSize(); };
    }
    TavRunner* runner_ptr = runner_.get();
    environment.logged_in = [runner_ptr] { return runner_ptr->IsUserLoggedIn(); };
    environment.notify_closed = [&platform, this] {
        // Told that the client closes, the companion must not be started again.
        if (companion_) companion_->Stop();
        // A window that vanished with the browser process is a crash to the companion.
        const bool crashed = platform.browser_crashed();
        tav::SendCopyDataTo(tavclient::kCompanionWindowClass, tavclient::kCompanionWindowTitle,
                            crashed ? tavclient::kClientCrashedCode : tavclient::kClientClosedCode,
                            "", std::chrono::milliseconds(5000), tav::DataFolderKey());
    };
    environment.operator_login_host = tavclient::OperatorLoginHostFromEnvironment();
    environment.main_url = context_->GetMainURL();
    environment.title = tavclient::kMainWindowTitle;
    environment.window_class = tavclient::kMainWindowClass;
}

// The pages' dialogs, the renderer child's end and Chromium's windows beside the main one.
void BrowserProcess::HookPlatformWindows(Session& s) {
    devtools::DevtoolsPlatform& platform = s.platform;
    tavclient::MainContextImpl& context = *context_;
    // The pages' alert, confirm, prompt and leave questions come up as the program's own
    // dialogs over their window, in both drawing modes; without a display each is answered
    // as nobody saw it.
    if (!headless_)
        platform.SetJavaScriptDialogs(std::make_shared<tavclient::PageDialogs>(
            [&context](const BrowserPtr& browser) -> unsigned long {
                auto* manager = context.GetRootWindowManager();
                if (!manager) return 0;
                auto window = manager->WindowOfBrowser(browser);
                if (!window) window = manager->main_window();
                return window ? window->GetWindowHandle() : 0;
            },
            tavclient::kMainWindowTitle));
    // A renderer child that ended too often (or could not be started again) is not started
    // any more: the pupil reads why the program closes (what was stored stays stored), and
    // once the notice is answered the program ends in order. Without a display the notice
    // goes to standard error.
    platform.SetRendererGivenUp([&platform, headless = headless_](const std::string& why) {
        Tell("the renderer process has ended and is not started again (" + why +
             "); the program ends");
        auto quit = [&platform] {
            platform.PostTask(ThreadId::kUI, [&platform] { platform.QuitMessageLoop(); });
        };
        if (headless || !tav::x11::ShowMessageBox(tavclient::kRendererEndedNotice,
                                                  tavclient::kMainWindowTitle, quit))
            quit();
    });
    // Chromium's windows beside the main one (the page's popups, any window of its own) get
    // the main window's grabs; the chords pressed there go to the main window's keyboard
    // filter. A tabbed browser window is closed outside debug mode. Off-screen, Chromium
    // shows no window at all.
    std::unique_ptr<tav::x11::BrowserWindowGuard>& window_guard = s.window_guard;
    if (!options_.headless)
        window_guard = tav::x11::BrowserWindowGuard::Start(
            {[&platform] { return platform.browser_pid(); }, [this] { return debug_on_.load(); },
             [&context](const tav::browser::KeyEventInfo& key) {
                 PostTask(ThreadId::kUI, [&context, key] {
                     auto* manager = context.GetRootWindowManager();
                     if (auto main_window = manager ? manager->main_window() : nullptr)
                         main_window->OnBrowserShortcut(key);
                 });
             }});
    // Past the app window, a window of Chromium's shows only once the program shows its
    // page (a popup it keeps): one the popup rule closes or hands to the desktop never does.
    if (window_guard)
        platform.SetPageWindowsShown(
            [&window_guard](const std::string& target, const tav::browser::Rect& bounds) {
                window_guard->AllowWindow(target, bounds);
            },
            [&window_guard](const std::string& target) { window_guard->ForgetWindow(target); });
}

// Watched from before the browser starts: under load its start can take many seconds, and a
// quit meanwhile breaks it off instead of waiting for it.
void BrowserProcess::WatchQuitSignals(Session& s) {
    s.watcher = std::thread([&platform = s.platform, &quit_asked = s.quit_asked,
                             &quit_signal = s.quit_signal, signals = signals_] {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0 && signal != SIGUSR2) {
            quit_signal = signal;
            quit_asked = true;
            platform.AbortStart();
            platform.PostTask(ThreadId::kUI, [&platform] { platform.QuitMessageLoop(); });
        }
    });
}

void BrowserProcess::StopWatcher(Session& s) {
    pthread_kill(s.watcher.native_handle(), SIGUSR2);
    s.watcher.join();
}

// The browser started: its main window runs until it closes (or a signal, the renderer's or
// the browser's end closes it), then the browser is shut down.
void BrowserProcess::RunMainWindow(Session& s) {
    devtools::DevtoolsPlatform& platform = s.platform;
    MarkStartupPhase("browser-started");
    context_->GetRootWindowManager()->CreateRootWindow(
        false, off_screen_, /*with_frame=*/false,
        {0, 0, tavclient::kMainWindowWidth, tavclient::kMainWindowHeight}, "");
    MarkStartupPhase("window-created");
    companion_ = KeepCompanion();
    MarkStartupPhase("companion-started");

    s.loop->Run();
    MarkStartupPhase("loop-ended");
    if (s.quit_signal != 0) {
        const char* name = sigabbrev_np(s.quit_signal);
        how_ended_ = name ? std::string("ended by SIG") + name : "ended by a signal";
    }
    // The client goes: the companion is not started again, and ends with it.
    if (companion_) companion_->Stop();
    if (platform.renderer_given_up() && s.quit_signal == 0) {
        how_ended_ = "its renderer process ended and was not started again";
        exit_code_ = 1;
    }
    if (platform.browser_crashed()) {
        how_ended_ = "the browser process ended unexpectedly";
        TAV_TELL("the browser process ended unexpectedly (killed or crashed); the program ends");
        exit_code_ = 1;
    }

    // The window is gone: whatever a worker waits for now (a server's page, the cloud engine's
    // score) is not waited for, so that the threads end and the program exits within moments.
    // Requests of the shut-down itself start afresh and are sent.
    tav::AbortRunningTransfers();
    runner_->GetStEvaluationWrapper().CancelWaits();

    s.receiver.reset();
    MarkStartupPhase("shut-down-started");
    context_->Shutdown(
        [&platform, this] { closing_ = platform.ShutdownLeavingBrowserToEnd(kBrowserCloseLimit); });
    StopWatcher(s);
}

// The browser did not start, or a quit broke its start off; the shut-down after it still runs.
void BrowserProcess::EndWithoutWindow(Session& s) {
    if (s.quit_asked) {
        // Ended while the browser started: an orderly end, not a failure.
        TAV_LOG("the program was ended while its browser started");
        how_ended_ = "ended while its browser started";
    } else {
        // Without a browser there is no window to run.
        tavclient::TellStartFailure(tavclient::BrowserDidNotStart(s.error), headless_,
                                    [&s] { return s.quit_asked.load(); });
        how_ended_ = "the browser did not start";
        exit_code_ = 1;
    }
    s.receiver.reset();
    s.platform.Shutdown(std::chrono::milliseconds(0));
    StopWatcher(s);
}

void BrowserProcess::ShutDownRunner() {
    recorder_warm_up_->Join();
    runner_->Shutdown();
    MarkStartupPhase("runner-shut-down");
    tavclient::CleanupUpdater();
    tavclient::UninstallCrashReporter();
}

// The profile is moved aside once Chromium has ended and deleted after the program's exit.
void BrowserProcess::EmptyProfile() {
    const std::string profile = tav::OsPath(framework_settings_.cache_path);
    if (!closing_.valid() || !HandOverProfile(closing_, profile, profile_lock_->fd())) {
        if (closing_.valid())
            devtools::EndClosingBrowser(closing_.pidfd.get(), closing_.pid,
                                        TimeLeft(closing_.deadline));
        tavclient::ReplaceProfileFolder(profile, kCleanerProgram);
    }
    MarkStartupPhase("profile-emptied");
}

int BrowserProcess::Finish() {
    runner_.reset();
    tavclient::FinishShutdownForUpdate();
    MarkStartupPhase("shut-down");
    TAV_LOG("%s", tavclient::ProgramEndLine(how_ended_, exit_code_).c_str());
    return exit_code_;
}

int RunBrowserProcess(const CommandLine& command_line, const std::string& token,
                      const tav::LoadedSettings& loaded, const tav::SettingsSources& sources,
                      int instance_lock_error) {
    const sigset_t signals = BlockQuitSignals();
    BrowserProcess process(command_line, token, loaded, sources, instance_lock_error, signals);
    if (const std::optional<int> end = process.ClaimDataFolder()) return *end;
    process.LogProgramStart();
    if (const std::optional<int> end = process.CheckStartNeeds()) return *end;
    process.MakeRunner();
    process.StartRunner();
    process.SetUpUpdater();
    process.MakeMainContext();
    process.ReplaceLastProfile();
    process.SetChromiumOptions();
    process.RunBrowser();
    process.ShutDownRunner();
    process.EmptyProfile();
    return process.Finish();
}

// The renderer child that the browser process starts: the renderer side of every page (its own
// TavRunner with the renderer flag, which opens no database) until the browser process lets it
// go. It takes no token and no single-instance lock.
int RunRendererProcess(const CommandLine& command_line) {
    // Its recorder opens setting.db too; the browser process, which opens every database, names
    // a damaged one, so the line comes once.
    sql::SetDamageReporter(nullptr);
    auto renderer_app = CreateRendererApp(tav::Settings());
    return devtools::RunRendererChild(command_line, std::move(renderer_app));
}

}  // namespace

int main(int argc, char** argv) {
    tav::MakeNewFilesPrivate();
    const CommandLine command_line(argc, argv);
    const ProcessType type = command_line.GetProcessType();
    // The cleaner deletes the profile folders it is given and ends; it needs nothing else.
    if (type == ProcessType::kOther && command_line.GetSwitchValue("type") == "profile-cleaner")
        return RunProfileCleaner(command_line);
    // The settings, read once, before anything asks for one: the browser process reads the
    // files and the environment, the renderer child takes what its program hands it.
    const tav::SettingsSources sources = tav::DefaultSettingsSources();
    tav::LoadedSettings loaded;
    if (type == ProcessType::kBrowser) {
        loaded = tav::LoadSettings(sources);
        tav::InstallSettings(loaded.settings);
    } else if (type == ProcessType::kRenderer) {
        TakeHandedSettings(command_line);
    }
    MarkStartupPhase(type == ProcessType::kBrowser ? "main" : "child-main");
    tavclient::InstallCrashReporter(tav::OsPath(tav::ProgramDir()), type == ProcessType::kBrowser);
    if (type != ProcessType::kBrowser) {
        // A sub-process does its work and ends; the reporter goes first, so that nothing after
        // its work (static destructors, exit handlers) is reported as this program's crash.
        const int exit_code = type == ProcessType::kRenderer ? RunRendererProcess(command_line) : 0;
        tavclient::UninstallCrashReporter();
        return exit_code;
    }

    const std::string token = tavclient::ParseToken(command_line.GetArguments());
    ScrubArguments(argc, argv);

    tav::SingleInstanceLock instance(tavclient::kMutexName);
    if (instance.AlreadyExists()) {
        // The second start ends at once; a line tells the user that it did something.
        const bool handed = tavclient::HandOverToken(token);
        std::fprintf(stderr, "tavclientedu: %s\n",
                     tavclient::SecondStartNotice(handed, !token.empty()).c_str());
        tavclient::UninstallCrashReporter();
        // A start that did its job (the running window came forward and has the token) ends
        // with success: the desktop, or the school portal that started it with a token, would
        // take any other status for a failure. One whose hand-over found no answer says so.
        return handed ? 0 : 1;
    }
    // A lock that could not be made at all (a runtime folder that cannot be written) is told
    // once the data folder's log is open.
    return RunBrowserProcess(command_line, token, loaded, sources, instance.error());
}

#pragma once
// Starting and stopping the Chromium browser that the devtools backend drives. The browser
// talks the DevTools protocol over descriptors 3 (commands in) and 4 (replies out), which are
// both ends of one socket pair here; no debugging port is opened. It runs in a process group
// of its own so that its helper processes go with it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/devtools/host_lock.h"
#include "platform/ipc/unique_fd.h"

namespace tav::browser::devtools {

class ProxyGate;

// Chromium refuses to run its sandbox as root (tests and containers run as root), and shows a
// warning bar across its window for the switch that turns the sandbox off.
enum class SandboxRoad {
    kAuto,
    kOwn,            // an ordinary user: Chromium's own sandbox
    kUserNamespace,  // root: Chromium runs as an ordinary user of a user namespace of its own
                     // (through `unshare`), where its sandbox works as for that user
    kNone,           // root where no user namespace can be made: --no-sandbox
};

// kOwn for an ordinary user; for root kUserNamespace where the system lets an ordinary user make
// user namespaces (Chromium's sandbox needs them) and `unshare` is there, else kNone.
SandboxRoad DefaultSandboxRoad();

struct ChromiumOptions {
    // The browser program; empty: $TAV_CHROMIUM, else "chromium", "chromium-browser" or
    // "google-chrome" on PATH.
    std::string binary;
    bool headless = false;
    // The profile folder (the program's cache folder); required.
    std::string user_data_dir;
    std::string user_agent = "tavurin_pc";
    std::string lang = "zh-CN";
    int window_width = 500;
    int window_height = 640;
    // How Chromium's sandbox runs (see SandboxRoad); kAuto: DefaultSandboxRoad().
    SandboxRoad sandbox = SandboxRoad::kAuto;
    bool disable_gpu = true;
    // Further switches, each "--name" or "--name=value".
    std::vector<std::string> extra_switches;
    // Where the browser's standard output and error go; empty: /dev/null.
    std::string log_path;
    // The program started as the renderer child ("--type=renderer --channel-fd=N"), which then
    // runs the renderer side (script contexts, native calls, the renderer handler); the
    // program's own executable is "/proc/self/exe". Empty: the renderer side runs on a thread
    // of this process (tests whose handlers live in the test itself).
    std::string renderer_program;
    // What the renderer child is handed to read at its start (the program's settings, so that
    // both processes run on the same values): it reads the bytes from the descriptor that
    // "--settings-fd=N" names. Empty: nothing is handed and no such switch is given.
    std::string renderer_settings;
    // Origins whose documents get the position without asking (the program's own front end,
    // "http://webapps"); every other origin is refused. Chromium offers the position to secure
    // documents only: these count as secure documents too (see secure_origins).
    std::vector<std::string> geolocation_origins;
    // Plain http origins Chromium treats as secure documents (the position needs one). They
    // are named in the browser's own setting for them in its local state (the profile folder's
    // "Local State"), not by its switch for them, which it shows a warning bar for across the
    // window. Empty by default.
    std::vector<std::string> secure_origins;
    // The configured servers ("scheme://host[:port]"): the front end's documents may read their
    // replies (the backend adds the cross-origin headers for those documents only).
    std::vector<std::string> server_origins;
    // The addresses Chromium may reach, as the settings give them ("scheme://host[:port]/...",
    // or a bare host name); every other address, those of this machine included, is unreachable
    // for it, through a proxy or not (host_lock.h).
    std::vector<std::string> reachable_addresses;
    // The port of the renderer child's call road on 127.0.0.1, which Chromium reaches as well;
    // 0 for none.
    int call_road_port = 0;
    // The loopback port every other address is sent to (host_lock.h); ChromiumProcess::Start
    // holds one of its own.
    int proxy_port = 0;
    // After this long without an answer the start is said to be slow (once): on_slow_start
    // is told how long it has waited, or, without it, standard error.
    std::chrono::milliseconds slow_start_notice{10000};
    std::function<void(std::chrono::seconds waited)> on_slow_start;
};

// The first document of the app window: empty, with a title the window can be recognised by.
inline constexpr char kAppStartUrl[] = "data:text/html,%3Ctitle%3Etavclientedu%3C/title%3E";

// The addresses of the options Chromium may reach (host_lock.h): the configured ones and the
// call road.
std::vector<ReachableAddress> ReachableAddresses(const ChromiumOptions& options);

// The whole argv of the browser (program first, or the user namespace's launcher before it).
// The proxy settings are the environment's.
std::vector<std::string> BuildChromiumArgv(const ChromiumOptions& options,
                                           const std::string& binary);

// The browser's environment: the given one ("NAME=value" entries) with the front end's host
// added to the hosts that no proxy is asked for, and `first_on_path` (when given) first on its
// search path.
std::vector<std::string> ChromiumEnvironment(const std::vector<std::string>& environment,
                                             const std::string& first_on_path = "");

// The browser program the options name or the machine has; "" when none is found.
std::string FindChromium(const ChromiumOptions& options);

// A browser that was asked to close and is left to end on its own: its pid (which is also
// its process group's id) and a descriptor that becomes readable once it has ended. The
// descriptor names that very process, also after its number was reaped and given again, so
// another process can be handed the wait.
struct ClosingBrowser {
    pid_t pid = -1;
    UniqueFd pidfd;
    // When it is killed if it still runs.
    std::chrono::steady_clock::time_point deadline;
    bool valid() const { return pid > 0 && pidfd.valid(); }
};

// Waits at most `limit` for a closing browser to end, then kills it; either way the helpers
// left in its process group go too, and it is reaped when it is the caller's child.
void EndClosingBrowser(int pidfd, pid_t pid, std::chrono::milliseconds limit);

// Whether the descriptor is a process descriptor of the process `pid` (or of one already reaped,
// whose number the system no longer shows): what a process handed a browser checks first.
bool IsProcessDescriptorOf(int fd, pid_t pid);

class ChromiumProcess {
  public:
    ChromiumProcess();
    // Kills a browser that is still running and reaps it.
    ~ChromiumProcess();
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;

    // Starts the browser; *socket is our end of the protocol socket. False with *error set
    // when no browser is found or it cannot be started.
    bool Start(const ChromiumOptions& options, UniqueFd* socket, std::string* error);
    // Waits at most `timeout` for the browser to end by itself; true when it has.
    bool WaitForExit(std::chrono::milliseconds timeout);
    // Ends the whole process group at once and reaps the browser.
    void Kill();
    // Lets go of a running browser that was asked to close (EndClosingBrowser ends it); an
    // invalid one, and the browser kept, when its descriptor cannot be had.
    ClosingBrowser Release();
    // Ends the whole process group at once without reaping; safe on any thread while the
    // owner waits on the browser (its protocol socket closes), which then reaps it.
    void Interrupt() const;
    bool running() const { return pid_ > 0; }
    // Whether the browser has ended (it is not reaped here); false when none was started.
    bool Ended() const;
    // Waits at most `limit` for the browser to end, without reaping it (Ended and HowItEnded
    // tell of it afterwards); whether it has.
    bool WaitForEnd(std::chrono::milliseconds limit) const;
    // ": exit status N" or ": killed by signal N" once it has ended; "" before.
    std::string HowItEnded() const;
    // The processor time its process group has used so far, in clock ticks (a browser that has
    // not answered yet but is at work uses some); -1 when none runs.
    long long GroupCpuTicks() const;
    pid_t pid() const { return pid_; }

  private:
    std::atomic<pid_t> pid_{-1};
    UniqueFd refusing_;                // the loopback port of the hosts nobody configured
    std::unique_ptr<ProxyGate> gate_;  // or the gate on that port (host_lock.h)
};

}  // namespace tav::browser::devtools

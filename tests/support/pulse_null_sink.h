#pragma once
// A private PulseAudio daemon whose null sink "v" stands in for a microphone: ALSA's default
// device (through the .asoundrc in the daemon's home) records the sink's monitor, so what a
// player plays into "v" is what the microphone hears. The recording tests and
// tools/recording_latency start it the same way.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"

namespace tavtest {

// Makes the null sink's monitor ALSA's default input for programs with this home.
inline void WriteNullSinkAsoundrc(const std::filesystem::path& home) {
    std::ofstream(home / ".asoundrc") << "pcm.!default { type pulse device \"v.monitor\" }\n"
                                         "ctl.!default { type pulse }\n";
}

// The daemon's command line (the program found on PATH): it puts itself in the background,
// never ends for idleness, reads no default script and loads the null sink and the native
// protocol only. Its pid file and socket appear in <runtime folder>/pulse/.
inline std::vector<std::string> NullSinkDaemonArgv() {
    return {"pulseaudio",
            "--daemonize=yes",
            "--exit-idle-time=-1",
            "-n",
            "--use-pid-file=yes",
            "--load=module-null-sink sink_name=v",
            "--load=module-native-protocol-unix"};
}

// The daemon for programs whose HOME and XDG_RUNTIME_DIR are one folder: Start() writes the
// folder's .asoundrc, starts the daemon (with `environment`, or this process's own when none is
// given) and waits, bounded, for its pid file and socket; the destructor ends it.
class NullSinkDaemon {
  public:
    NullSinkDaemon() = default;
    NullSinkDaemon(const NullSinkDaemon&) = delete;
    NullSinkDaemon& operator=(const NullSinkDaemon&) = delete;
    ~NullSinkDaemon() { Stop(); }

    // False, with what the daemon said in *error, when it did not start.
    bool Start(const std::filesystem::path& home,
               std::optional<std::vector<std::string>> environment, std::string* error) {
        using namespace std::chrono_literals;
        WriteNullSinkAsoundrc(home);
        tav::ProcessOptions daemon;
        daemon.argv = NullSinkDaemonArgv();
        daemon.searchPath = true;
        daemon.timeout = 15s;
        daemon.environment = std::move(environment);
        const tav::ProcessResult started = tav::RunProcess(daemon);
        const std::filesystem::path pid_file = home / "pulse" / "pid";
        for (int i = 0; i < 200 && started.Succeeded() &&
                        !(std::filesystem::exists(pid_file) &&
                          std::filesystem::exists(home / "pulse" / "native"));
             ++i)
            std::this_thread::sleep_for(50ms);
        std::ifstream(pid_file) >> pid_;
        if (started.Succeeded() && pid_ > 0) return true;
        if (error) *error = started.err;
        return false;
    }

    // Ends the daemon (SIGTERM, SIGKILL when it is still there after two seconds).
    void Stop() {
        using namespace std::chrono_literals;
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && Alive(pid_); ++i) std::this_thread::sleep_for(20ms);
        if (Alive(pid_)) ::kill(pid_, SIGKILL);
        pid_ = -1;
    }

  private:
    // Running and not a zombie (the daemon is not our child, so nobody here reaps it).
    static bool Alive(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_text, name, state;
        return stat >> pid_text >> name >> state && state != "Z" && state != "X";
    }

    pid_t pid_ = -1;
};

}  // namespace tavtest

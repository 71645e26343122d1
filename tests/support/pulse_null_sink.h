#pragma once
// A private PulseAudio daemon whose null sink "v" stands in for a microphone: ALSA's default
// device (through the .asoundrc in the daemon's home) records the sink's monitor, so what a
// player plays into "v" is what the microphone hears. The recording tests and
// tools/recording_latency start it the same way.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace tavtest

/*
 * Sends each message either to the log file as a stamped line or, while the log is off, to the
 * debug output as bare text. EvalLog_Init reads the switch through the INI reader and stores it
 * with the file path in one settings object, which EvalLog_Write consults for each message.
 * Writing, initialising and replacing the debug output hold the same mutex. Until EvalLog_Init has
 * run the log is off, so messages go to the debug output.
 */
#include "evalcot/eval_log.h"

#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/settings/program_settings.h"

namespace tav::evalcot {
namespace {

struct LogSettings {
    bool enabled = false;
    std::string path;
    std::function<void(const std::string&)> debugOutput;
};

// Inside this namespace the name hides the program-wide settings, which is why those are called as
// tav::Settings().
LogSettings& Settings() {
    static LogSettings settings;
    return settings;
}

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

// std::tolower is undefined for negative values other than EOF, and bytes from 0x80 up are
// negative where char is signed; hence the cast.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "  a b \t" becomes "a b": first kept position 2, last 4, length 3. Text of blanks alone becomes
// empty.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// readlink adds no terminating zero, so the string is built from the returned length. A failure
// gives an empty string.
std::string HostExecutable() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void DefaultDebugOutput(const std::string& text) {
    if (tav::Settings().debug_output == "1") std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

// The first matching key in a matching section decides; keys ahead of any section header are
// passed over. A key that is found but has no leading digits gives 0, while the fallback is for an
// unreadable file or a key that is not there.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int fallback) {
    std::ifstream in(path);
    if (!in) return fallback;
    const std::string wantSection = Lower(section);
    const std::string wantKey = Lower(key);
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Blanks inside the brackets are ignored. A header without its closing bracket ends
            // the current section and opens none.
            const size_t close = line.find(']');
            inSection =
                close != std::string::npos && Lower(Trim(line.substr(1, close - 1))) == wantSection;
            continue;
        }
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos || Lower(Trim(line.substr(0, eq))) != wantKey)
            continue;
        const std::string value = Trim(line.substr(eq + 1));
        size_t i = 0;
        bool negative = false;
        // The sign is consumed here and applied at the end: "-12 ms" reads the minus, then 12,
        // stops at the blank and gives -12.
        if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
        long long v = 0;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) &&
               v < 1000000000)
            v = v * 10 + (value[i++] - '0');
        return static_cast<int>(negative ? -v : v);
    }
    return fallback;
}

void EvalLog_Init(const std::string& configPath, const std::string& logPath) {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogSettings& s = Settings();
    s.enabled = ReadProfileInt(configPath, "examevalcot", "enable", 0) != 0;
    s.path = logPath.empty() ? HostExecutable() + ".log" : logPath;
}

bool EvalLog_Enabled() { return Settings().enabled; }
const std::string& EvalLog_Path() { return Settings().path; }

// The tm fields count years from 1900 and months from 0, hence the additions. Milliseconds are not
// padded, so 5 is written as "5".
std::string FormatLogLine(const std::tm& local, int millisecond, const char* function, int code,
                          const std::string& text) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %d  ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millisecond);
    const std::string fn = function ? function : "";
    const std::string digits = std::to_string(code);
    std::string line = stamp;
    line += " TavEvalCOT";
    // Padding, name, blank and code together fill 67 characters: "TavEvalCOT" with code 47 gets 66
    // - 2 - 10 = 54 blanks. A name too long for that gets none.
    const int pad = 66 - static_cast<int>(digits.size()) - static_cast<int>(fn.size());
    if (pad > 0) line.append(static_cast<size_t>(pad), ' ');
    line += fn + " " + digits + ": " + text + "\n";
    return line;
}

void EvalLog_Write(const char* function, int code, const char* text) {
    if (!text || !*text) return;
    // Held until the file is closed, so lines from several threads do not mix. The debug output
    // also runs under it and must not log anything itself, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(LogMutex());
    LogSettings& s = Settings();
    if (!s.enabled) {
        if (s.debugOutput)
            s.debugOutput(text);
        else
            DefaultDebugOutput(text);
        return;
    }
    // One reading supplies both the seconds and the milliseconds, so the two belong together:
    // 123456 microseconds give 123.
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    const time_t secs = now.tv_sec;
    ::localtime_r(&secs, &local);
    const std::string line =
        FormatLogLine(local, static_cast<int>(now.tv_usec / 1000), function, code, text);
    // Opened for appending and closed again for each message; the closer is not called when the
    // open failed.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(s.path.c_str(), "ab"), &std::fclose);
    if (!f) return;  // the line is dropped
    std::fwrite(line.data(), 1, line.size(), f.get());
}

void EvalLog_SetDebugOutput(std::function<void(const std::string&)> output) {
    std::lock_guard<std::mutex> lock(LogMutex());
    Settings().debugOutput = std::move(output);
}

}  // namespace tav::evalcot

#pragma once
// The library's log: one line appended per message to "<host executable>.log" when the setting
// [examevalcot] enable of ".\log_config.ini" is on; otherwise the bare message goes to the debug
// output (standard error when TAV_DEBUG_OUTPUT=1, as for the program's own logger).
#include <ctime>
#include <functional>
#include <string>

namespace tav::evalcot {

// Reads the switch from the setting file and sets the log file path; the library does this once
// when it is loaded (configPath "log_config.ini", logPath empty = host executable + ".log").
void EvalLog_Init(const std::string& configPath, const std::string& logPath = std::string());
bool EvalLog_Enabled();
const std::string& EvalLog_Path();

// Integer value of a key in an INI file, like the platform's private-profile reader: section and
// key compared without case, leading digits of the value (with sign) taken; `fallback` otherwise.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int fallback);

// One log line, byte for byte (ends in "\n").
std::string FormatLogLine(const std::tm& local, int millisecond, const char* function, int code,
                          const std::string& text);

// Writes one message; nothing for a null or empty text.
void EvalLog_Write(const char* function, int code, const char* text);

// Replaces the debug output (for tests); an empty function restores the default.
void EvalLog_SetDebugOutput(std::function<void(const std::string&)> output);

}  // namespace tav::evalcot

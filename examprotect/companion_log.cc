#include "examprotect/companion_log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/string_util.h"

namespace examprotect {

namespace {

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return StringUtil::ToUpper(a) == StringUtil::ToUpper(b);
}

// CLogHelper takes its switch from the client's section of a setting file. The companion's
// switch lives in its own section, so the logger is handed a small file of the runtime
// folder that carries the companion's value under the client's section name.
std::string LoggerConfigPath() {
    const std::string programDir = tav::ProgramDir();
    const int enabled = ReadIniInt(programDir + "log_config.ini", "examprotect", "enable", 0);
    const std::string path = tav::RuntimeDir() + "exam_log_config-" + std::to_string(::getpid()) + ".ini";
    std::ofstream out(path, std::ios::trunc);
    if (!out) return std::string();
    out << "[tavurin]\nenable=" << enabled << "\n";
    return path;
}

}  // namespace

int ReadIniInt(const std::string& path, const std::string& section, const std::string& key, int fallback) {
    std::ifstream in(tav::OsPath(path));
    if (!in) return fallback;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        StringUtil::Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            inSection = EqualsNoCase(StringUtil::Trim(name), section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        if (!EqualsNoCase(StringUtil::Trim(name), key)) continue;
        std::string value = line.substr(eq + 1);
        return static_cast<int>(StringUtil::ToInt64(StringUtil::Trim(value)));
    }
    return fallback;
}

CLogHelper& CompanionLog() {
    static CLogHelper* log = [] {
        const std::string config = LoggerConfigPath();
        auto* helper = new CLogHelper(config, tav::ProgramDir() + "exam_log.log");
        // The switch is read once, by the constructor.
        if (!config.empty()) std::remove(config.c_str());
        std::atexit([] { CompanionLog().Stop(); });
        return helper;
    }();
    return *log;
}

}  // namespace examprotect

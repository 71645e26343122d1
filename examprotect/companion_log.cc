#include "examprotect/companion_log.h"

#include <cstdlib>
#include <string>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/string_util.h"

namespace examprotect {

CLogHelper& CompanionLog() {
    static CLogHelper* log = [] {
        // The companion's switch is [examprotect] enable of the client's setting file.
        const std::string programDir = tav::ProgramDir();
        auto* helper = new CLogHelper(tav::OsPath(programDir + "log_config.ini"),
                                      programDir + "exam_log.log", "examprotect");
        std::atexit([] { CompanionLog().Stop(); });
        return helper;
    }();
    return *log;
}

std::string LogText(const std::string& ansi) { return StringUtil::AnsiToUtf8(ansi); }

}  // namespace examprotect

#pragma once
// The companion's logger: "exam_log.log" in the program folder, switched on by the key
// "enable" of the section "examprotect" in the program folder's "log_config.ini". Several
// companion processes append to the one file.
//
// The file is UTF-8: texts the companion keeps in the system code page (paths, names and
// texts of the client's messages) go into a line through LogText.
#include <string>

#include "common/log_helper.h"

namespace examprotect {

// Built on first use; never destroyed (its queue is written out at exit).
CLogHelper& CompanionLog();

// A text of the system code page as a log line holds it (UTF-8).
std::string LogText(const std::string& ansi);

}  // namespace examprotect

// One printf-formatted line with the unit and operation named by the caller.
#define EXAM_LOG(unit, operation, fmt, ...) \
    ::examprotect::CompanionLog().WriteFormat(unit, operation, __LINE__, fmt, ##__VA_ARGS__)
// A line for a failure that every row or retry may meet: written once per process (unit, line
// and message alike), in the log only.
#define EXAM_LOG_ONCE(unit, operation, fmt, ...)                                         \
    ::examprotect::CompanionLog().WriteFormatOnce(false, unit, operation, __LINE__, fmt, \
                                                  ##__VA_ARGS__)
// The same for a failure that loses the pupil's work (a record not stored): also on standard
// error, whether or not logging is on.
#define EXAM_REPORT_ONCE(unit, operation, fmt, ...)                                     \
    ::examprotect::CompanionLog().WriteFormatOnce(true, unit, operation, __LINE__, fmt, \
                                                  ##__VA_ARGS__)
// One line written as it is (no format processing).
#define EXAM_LOG_TEXT(unit, operation, text) \
    ::examprotect::CompanionLog().Write(unit, operation, __LINE__, (text))

#pragma once
// The companion's logger: "exam_log.log" in the program folder, switched on by the key
// "enable" of the section "examprotect" in the program folder's "log_config.ini". Several
// companion processes append to the one file.
#include "common/log_helper.h"

namespace examprotect {

// Built on first use; never destroyed (its queue is written out at exit).
CLogHelper& CompanionLog();

}  // namespace examprotect

// One printf-formatted line with the unit and operation named by the caller.
#define EXAM_LOG(unit, operation, fmt, ...) \
    ::examprotect::CompanionLog().WriteFormat(unit, operation, __LINE__, fmt, ##__VA_ARGS__)
// One line written as it is (no format processing).
#define EXAM_LOG_TEXT(unit, operation, text) \
    ::examprotect::CompanionLog().Write(unit, operation, __LINE__, (text))

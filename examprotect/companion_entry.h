#pragma once
// The entry routine of TavExamProtectEdu: picks the mode from the command line, keeps one
// process per mode, runs the mode with its hidden window until the window is closed.
#include <string>
#include <vector>

namespace examprotect {

// The mode of the first argument that is one of "--guard", "--oss", "--score", "--evallog"
// (compared exactly); 1 (guard) when there is none.
int ParseMode(const std::vector<std::string>& arguments);

// The whole program: 0 after a normal end or a failed window, 1 when the mode already runs.
int CompanionMain(int argc, char** argv);

}  // namespace examprotect

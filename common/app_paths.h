#pragma once
// Where the program's folders are on this machine.
#include <string>

namespace tav {

// The program folder with a trailing "/": $TAV_HOME when set, else the folder of the executable.
std::string ProgramDir();

// The per-user runtime folder for lock files and local message sockets, created with mode 0700:
// $XDG_RUNTIME_DIR/tavclientedu, else /tmp/tavclientedu-<uid>. $TAV_RUNTIME_DIR overrides (tests).
std::string RuntimeDir();

}  // namespace tav

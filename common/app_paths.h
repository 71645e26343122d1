#pragma once
// Where the program's folders are on this machine.
#include <string>

namespace tav {

// Both folders are narrow texts like every other: in the system code page, turned into the
// operating system's form (UTF-8) with tav::OsPath() where a file is opened or a program started.

// The install folder with a trailing "/": the folder of the running executable. The programs,
// libTavEvalCOT.so and the other files installed with the program are found here.
std::string InstallDir();

// The program (data) folder with a trailing "/": databases, logs, temp/, cache/, web/.
// $TAV_HOME when set; else the install folder when it is a build tree (no
// "tavclientedu.installed" beside the executable, which the install step puts there) that this
// user may write; else $XDG_DATA_HOME/tavclientedu (~/.local/share/tavclientedu), created when
// missing.
std::string ProgramDir();

// The per-user runtime folder for lock files and local message sockets, created with mode 0700:
// $XDG_RUNTIME_DIR/tavclientedu, else SharedTempRuntimeDir(). $TAV_RUNTIME_DIR overrides (tests).
std::string RuntimeDir();

// ${TMPDIR:-/tmp}/tavclientedu-<euid> when it is (or is now made) a folder of the effective
// user with mode 0700 and no link; otherwise, with one log line, a private folder of the user
// ($XDG_CACHE_HOME or ~/.cache, "tavclientedu-runtime"), else a fresh one made by mkdtemp.
// No trailing "/".
std::string SharedTempRuntimeDir();

// The program's files are its user's alone: databases (which hold the access token), logs,
// recordings, packages. Everything this process (and what it starts) creates from now on is
// made without any access for group and others (files 0600, folders 0700), wherever it lies:
// the data folder may be any folder $TAV_HOME names. Call first thing in main.
void MakeNewFilesPrivate();

// Makes `dir` with mode 0700, or checks that the existing one is a folder (not a link) of the
// effective user with mode 0700. Empty when it may be used, else why not.
std::string CheckPrivateDir(const std::string& dir);

}  // namespace tav

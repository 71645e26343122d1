#pragma once
// Where the program's folders are on this machine.
#include <string>

namespace tav {

// Both folders are narrow texts like every other: in the system code page, turned into the
// operating system's form (UTF-8) with tav::OsPath() where a file is opened or a program started.

// The install folder with a trailing "/": the folder of the running executable. The programs,
// libTavEvalCOT.so and the program's other read-only files (the engine model, the evaluator's
// folder "coteval", the MIME database "magic.mgc") are found here; the data folder holds only
// what the program writes.
std::string InstallDir();

// Where the program reads its read-only file `name` (a path below the install folder, e.g.
// "vryhmms.dll" or "coteval/COTEval.exe"): in the install folder `installDir` (with its trailing
// "/"; InstallDir() unless a caller was handed another one), and only there. A copy in the data
// folder never stands in for it: one left there by an older version, a test or a pupil would
// shadow the installed file after an update, and the Windows program folder these files lay in
// is the install folder here.
std::string ReadOnlyFile(const std::string& installDir, const std::string& name);

// The front end's folder ("web/", with its trailing "/"): the install folder's `installDir`
// when the installation brings one; else the data folder's `dataDir` (where the demonstration,
// the tests or a deployment without one in the installation put it). The installation's comes
// first, like every read-only file; a front end is read from one folder only, never mixed.
std::string FrontEndDir(const std::string& installDir, const std::string& dataDir);

// The program (data) folder with a trailing "/": databases, logs, temp/, cache/, web/.
// $TAV_HOME when set; else the install folder when it is a build tree (no
// "tavclientedu.installed" beside the executable, which the install step puts there) that this
// user may write; else $XDG_DATA_HOME/tavclientedu (~/.local/share/tavclientedu), created when
// missing.
std::string ProgramDir();

// The key of a data folder (narrow, system code page, with or without its trailing "/"): its
// canonical path in the operating system's form, links resolved, without a trailing "/" (the
// folder as given when it cannot be resolved). The windows and locks of what serves one data
// folder, the client's road to its companion and the companion's own, are scoped by it
// (LocalWindowOptions::scope), so that two sessions on one runtime folder never meet.
std::string DataFolderKey(const std::string& dataDir);
// The key of this process's data folder (ProgramDir()).
std::string DataFolderKey();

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

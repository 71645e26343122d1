#pragma once
// The data folder is the program's own: nothing the program writes there (its logs,
// console.log, the databases, recordings, packages, backups) may be written through a symbolic
// link to a place outside it, which whoever planted the link chose. The program itself never
// makes a link there, so a link found in it is not the program's: it is removed (never
// followed), and the program then makes its own file or folder in its place, as it does for
// temp/. The front end's folder web/ is left alone (a deployment may link its front end there),
// and so is the browser's profile cache/, whose lock links are the browser's own and which is
// replaced at every start.
#include <string>
#include <vector>

namespace tav {

// Removes every symbolic link under `folder` (the folder itself may be one: the setting that
// names it chose it), web/ and cache/ excepted, without following any. For each link removed, a
// line for the log naming it and where it pointed.
std::vector<std::string> RemoveDataFolderLinks(const std::string& folder);

}  // namespace tav

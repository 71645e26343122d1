#pragma once
// Stand-ins of the companion's windows: a client sends to the companion of its own data
// folder, whose windows are scoped by the folder's key (tav::DataFolderKey).
#include <string>

#include "common/app_paths.h"
#include "common/string_util.h"
#include "platform/ipc/local_window.h"

namespace tavtest {

// The options of a stand-in companion window for a client on the data folder `dataDir` (as
// the operating system names it).
inline tav::LocalWindowOptions CompanionWindowOptions(const std::string& dataDir) {
    tav::LocalWindowOptions options;
    options.scope = tav::DataFolderKey(StringUtil::Utf8ToAnsi(dataDir));
    return options;
}

// The same for a client in this process (its data folder: tav::ProgramDir()).
inline tav::LocalWindowOptions CompanionWindowOptions() {
    tav::LocalWindowOptions options;
    options.scope = tav::DataFolderKey();
    return options;
}

}  // namespace tavtest

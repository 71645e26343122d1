#pragma once
// Shared objects that system libraries load and unload on their own (ALSA's plugins, Mesa's GL
// driver) keep memory in their own globals that they never free. Once such a module is
// unloaded that memory is out of reach: leak checkers report it, and each load and unload
// repeats it. Keeping the module loaded for the life of the process keeps it reachable, and the
// next user finds the module in place.
#include <string_view>

namespace tav {

// Keeps every shared object loaded now whose path contains `path_part` loaded until the process
// ends (a later dlclose of it unloads nothing). Returns how many it found. Any thread.
int KeepLoadedForLife(std::string_view path_part);

}  // namespace tav

#pragma once
// ALSA's plugins (pulse, jack, oss, ...) keep a few allocations of their own after their devices
// close, and ALSA unloads them, so a leak check at exit sees only unnamed frames. A test
// program that lists or opens audio devices keeps every plugin loaded (its frames stay named)
// and leaves those allocations out of the leak report:
//   extern "C" const char* __lsan_default_suppressions() { return tavtest::kAlsaPluginLeaks; }
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace tavtest {

inline constexpr char kAlsaPluginLeaks[] = "leak:libasound\nleak:libpulse\nleak:libjack\n";

// Loads every plugin beside the process's libasound for good. Without libasound: nothing.
inline void KeepAlsaPluginsLoaded() {
    void* symbol = ::dlsym(RTLD_DEFAULT, "snd_pcm_open");
    Dl_info self{};
    if (!symbol || !::dladdr(symbol, &self) || !self.dli_fname) return;
    const std::filesystem::path plugins =
        std::filesystem::path(self.dli_fname).parent_path() / "alsa-lib";
    std::error_code ec;
    for (const auto& module : std::filesystem::directory_iterator(plugins, ec))
        ::dlopen(module.path().c_str(), RTLD_NOW | RTLD_NODELETE);
}

}  // namespace tavtest

// The renderer application lists the microphones at start-up (through ALSA): its plugins'
// own allocations stay out of the leak report.
#include "tests/support/alsa_plugins.h"

extern "C" const char* __lsan_default_suppressions() { return tavtest::kAlsaPluginLeaks; }

namespace {

const bool kPluginsKept = (tavtest::KeepAlsaPluginsLoaded(), true);

}  // namespace

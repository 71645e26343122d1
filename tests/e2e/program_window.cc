#include "tests/e2e/program_window.h"

#include "platform/browser/devtools/chromium_process.h"
#include "tests/support/require.h"

namespace e2etest {

void StartWindowSession(x11test::X11Session& session) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    std::string missing;
    if (!session.Start(&missing)) {
        TAV_REQUIRE(missing.empty(), missing << " is not installed");
        FAIL() << "no X display with a window manager";
    }
}

}  // namespace e2etest

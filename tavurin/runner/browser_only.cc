// BrowserOnlyGate: the refused calls of browser-only services.
#include "tavurin/runner/browser_only.h"

#include "common/log_helper.h"

void BrowserOnlyGate::Refuse(const char* service) const {
    const size_t count = ++refused_;
    TAV_LOG("%s: not served in this process (refused call %zu)", service, count);
}

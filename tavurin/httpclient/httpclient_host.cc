// The installed host of the request classes.
#include "tavurin/httpclient/httpclient_host.h"

#include <atomic>

namespace {

// Holds the process-wide host pointer without owning it; Uninstall's compare-and-exchange clears
// it only while that same host is still installed.
std::atomic<HttpClientHost*> g_host{nullptr};

}  // namespace

HttpClientHost* HttpClientHost::Get() { return g_host.load(); }

void HttpClientHost::Install(HttpClientHost* host) { g_host.store(host); }

void HttpClientHost::Uninstall(HttpClientHost* host) {
    HttpClientHost* self = host;
    g_host.compare_exchange_strong(self, nullptr);
}

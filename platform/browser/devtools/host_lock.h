#pragma once
// Keeps Chromium to the hosts the installation configured. Chromium asks services of its own
// (time, component updates, account sign-in) whatever switches turn them off; these switches
// make every host that is not on the list unreachable before a packet leaves: its name resolves
// to nothing, and it is never handed to a proxy (which would resolve it itself). The listed
// hosts go through the proxy of the environment (http_proxy, https_proxy, all_proxy, no_proxy,
// as the program's own requests do), or directly. Loopback stays reachable: it is this machine.
#include <string>
#include <vector>

namespace tav::browser::devtools {

// The proxy settings of the environment, as libcurl and Chromium read them.
struct ProxyEnvironment {
    std::string http;      // http_proxy / HTTP_PROXY
    std::string https;     // https_proxy / HTTPS_PROXY
    std::string all;       // all_proxy / ALL_PROXY
    std::string no_proxy;  // no_proxy / NO_PROXY
    static ProxyEnvironment FromEnvironment();
};

// The host of an address ("scheme://host[:port]/..." or "host[:port]"), lower case, without
// brackets; "" when there is none.
std::string HostOf(const std::string& address);

// The PAC script: a listed host goes to the environment's proxy for its scheme (unless no_proxy
// names it) or directly; every other host directly, where its name does not resolve.
std::string HostLockPacScript(const std::vector<std::string>& hosts,
                              const ProxyEnvironment& proxies);

// "--host-resolver-rules=..." and "--proxy-pac-url=data:..." for the hosts (HostOf forms).
std::vector<std::string> HostLockSwitches(const std::vector<std::string>& hosts,
                                          const ProxyEnvironment& proxies);

}  // namespace tav::browser::devtools

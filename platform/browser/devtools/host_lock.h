#pragma once
// Keeps Chromium to the hosts the installation configured. Chromium asks services of its own
// (time, component updates, account sign-in) whatever switches turn them off; the proxy script
// makes every host that is not on the list unreachable before a packet leaves: its name is
// never looked up (Chromium leaves that to the proxy) and the only "proxy" it is handed to is a
// loopback port of the program that refuses every connection, so no real proxy hears of it
// either. The listed hosts go through the proxy of the environment (http_proxy, https_proxy,
// all_proxy, no_proxy, as the program's own requests do), or directly. Loopback stays
// reachable: it is this machine. (Chromium also knows resolver rules, but it shows a warning
// bar across the window for that switch.)
#include <string>
#include <vector>

#include "platform/ipc/unique_fd.h"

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
// names it) or directly, and so does loopback; every other host to 127.0.0.1:refusing_port.
std::string HostLockPacScript(const std::vector<std::string>& hosts,
                              const ProxyEnvironment& proxies, int refusing_port);

// "--proxy-pac-url=data:..." for the hosts (HostOf forms).
std::vector<std::string> HostLockSwitches(const std::vector<std::string>& hosts,
                                          const ProxyEnvironment& proxies, int refusing_port);

// A loopback port that refuses every connection while the descriptor is open (bound, never
// listening); its number in *port. An invalid descriptor (and port 0) when none could be had.
UniqueFd RefusingPort(int* port);

}  // namespace tav::browser::devtools

#pragma once
// Keeps Chromium to the addresses the installation configured. Chromium asks services of its
// own (time, component updates, account sign-in) whatever switches turn them off, and a page
// may ask for any address: every connection Chromium makes is decided here before a packet
// leaves. Its proxy settings send every request to a loopback port of the program; only the
// configured addresses (and the renderer child's call road) are exempt from the proxy and
// reached directly. The port refuses every connection, or, where the environment names a
// proxy for a configured host, it is the program's gate, which takes such hosts on to that
// proxy and refuses the rest (proxy_gate.h). A name nobody configured is never looked up
// (Chromium leaves that to the proxy) and no real proxy hears of it.
//
// Chromium sends the addresses of this machine (localhost, *.localhost, 127.0.0.0/8, [::1],
// link-local addresses) around every proxy of its own accord, proxy scripts included; the
// proxy settings take that exemption away ("<-loopback>"), so that a local service of the
// school's computer is out of reach of a page as much as any other host. On this machine each
// port is another program: a configured address of it is reached only at its own port.
// (Chromium also knows resolver rules, but it shows a warning bar across the window for that
// switch.)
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
    // The proxy for requests of the scheme ("http", "https"; ws and wss alike) to the host: its
    // address as the environment gives it, "" when the host is reached directly.
    std::string ProxyFor(const std::string& scheme, const std::string& host) const;
    // Whether a request to the host goes through a proxy for any scheme.
    bool ProxiesHost(const std::string& host) const;
};

// The host (as written, without brackets) and port (-1 when none is written) of "host",
// "host:port" or "[v6]:port"; false when the host is empty or the port is not a number from 1 to
// 65535.
bool SplitHostPort(const std::string& authority, std::string* host, int* port);

// The host of an address ("scheme://host[:port]/..." or "host[:port]"), lower case, without
// brackets; "" when there is none.
std::string HostOf(const std::string& address);

// The host as Chromium writes it in a URL: lower case, without brackets, an IPv4 address in
// its dotted form whatever form it was given in (2130706433, 0x7f.1, 0177.0.0.1).
std::string CanonicalHost(const std::string& host);

// Whether the host (CanonicalHost form) names this machine: localhost and its subdomains, the
// loopback and unspecified addresses of both families (IPv4-mapped ones too) and link-local
// addresses.
bool IsThisMachine(const std::string& host);

// An address Chromium may reach: a host (CanonicalHost form) and a port, 0 for any. A host of
// this machine is reachable at the port its address names (its scheme's default port when it
// names none); a bare host name without scheme and port, and any host of another machine,
// at every port.
struct ReachableAddress {
    std::string host;
    int port = 0;
    bool operator==(const ReachableAddress&) const = default;
};
// The reachable address of a configured address; an empty host when it names none (or the
// front end's own host, which only the program answers).
ReachableAddress ReachableAddressOf(const std::string& address);

// Whether a request to the URL (http, https, ws or wss) may reach its host.
bool MayReach(const std::vector<ReachableAddress>& reachable, const std::string& url);

// Chromium's proxy switches for the addresses: everything to 127.0.0.1:proxy_port except the
// reachable addresses that go directly (this machine's, and the other hosts for which the
// environment names no proxy).
std::vector<std::string> HostLockSwitches(const std::vector<ReachableAddress>& reachable,
                                          const ProxyEnvironment& proxies, int proxy_port);

// Whether any of the reachable hosts goes through a proxy of the environment (and so needs
// the gate on the proxy port).
bool NeedsProxyGate(const std::vector<ReachableAddress>& reachable,
                    const ProxyEnvironment& proxies);

// A loopback port that refuses every connection while the descriptor is open (bound, never
// listening); its number in *port. An invalid descriptor (and port 0) when none could be had.
UniqueFd RefusingPort(int* port);

}  // namespace tav::browser::devtools

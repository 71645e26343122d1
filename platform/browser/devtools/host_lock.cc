/*
 * Turns the configured addresses into host and port pairs, and these into Chromium's proxy
 * switches. SplitAddress cuts an address into its parts, CanonicalHost settles the host's
 * spelling, and ReachableAddressOf keeps the port only where IsThisMachine holds. MayReach,
 * HostLockSwitches and NeedsProxyGate then read the resulting list; the last two must be given the
 * same list and ProxyEnvironment, or the switches and the kind of port behind them no longer fit
 * together.
 */
#include "platform/browser/devtools/host_lock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/settings/program_settings.h"
#include "platform/browser/devtools/cdp_json.h"

namespace tav::browser::devtools {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Env(const char* lower, const char* upper) {
    const char* value = tav::SystemVariable(lower);
    if (!value || !*value) value = tav::SystemVariable(upper);
    return value ? value : "";
}

// A host name as Chromium's proxy settings may carry it: letters, digits, '-', '.', ':'.
bool PlainHost(const std::string& host) {
    // HostLockSwitches joins hosts with ';' into one list, so a character that separates entries
    // or works as a wildcard there must not come in with a host.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == ':';
    });
}

bool ParseIpv6(const std::string& host, in6_addr* address) {
    return host.find(':') != std::string::npos && ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// An IPv4 address in network order in *address; IPv4-mapped IPv6 addresses count.
bool Ipv4Of(const std::string& host, uint32_t* address) {
    in_addr v4{};
    if (host.find(':') == std::string::npos && ::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        *address = v4.s_addr;
        return true;
    }
    in6_addr v6{};
    if (ParseIpv6(host, &v6) && IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(address, v6.s6_addr + 12, 4);
        return true;
    }
    return false;
}

bool SameHost(const std::string& a, const std::string& b) {
    in6_addr x{}, y{};
    // IPv6 addresses are compared as bytes because CanonicalHost does not unify their spelling:
    // ::1 and 0:0:0:0:0:0:0:1 are one host. Anything else is compared as text, so both sides must
    // be in lower case already.
    if (ParseIpv6(a, &x) && ParseIpv6(b, &y)) return std::memcmp(&x, &y, sizeof x) == 0;
    return a == b;
}

}  // namespace

// The outputs may have been written even when the result is false, for instance with a bad port,
// so they count only on true.
bool SplitHostPort(const std::string& authority, std::string* host, int* port) {
    std::string port_text;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        *host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            port_text = authority.substr(close + 2);
        }
    } else {
        // The first colon splits, so an IPv6 address has to come in brackets: a bare ::1 leaves
        // ":1" as port text, which the digit test refuses.
        const std::size_t colon = authority.find(':');
        *host = authority.substr(0, colon);
        if (colon != std::string::npos) port_text = authority.substr(colon + 1);
    }
    *port = -1;
    if (!port_text.empty()) {
        // Five digits at most keep atoi from overflowing; the range test after it refuses 0 and
        // 65536 to 99999.
        if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), ::isdigit))
            return false;
        *port = std::atoi(port_text.c_str());
        if (*port <= 0 || *port > 65535) return false;
    }
    return !host->empty();
}

namespace {

// The 0 for an unknown or absent scheme is read in two ways: ReachableAddressOf stores it as any
// port, MayReach refuses the URL.
int DefaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return 0;
}

// The scheme (lower case, "" when none), host (as written, without brackets) and port (-1
// when none is written) of an address; false when it has no host or carries a user name.
bool SplitAddress(const std::string& address, std::string* scheme, std::string* host, int* port) {
    std::string rest = address;
    scheme->clear();
    if (const std::size_t pos = rest.find("://"); pos != std::string::npos) {
        *scheme = Lower(rest.substr(0, pos));
        rest = rest.substr(pos + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string::npos) return false;
    return SplitHostPort(rest, host, port);
}

std::vector<std::string> NoProxyEntries(const std::string& text) {
    std::vector<std::string> entries;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        // For an entry of blanks only, the first erase empties it and npos + 1 is 0 in the second,
        // so it is dropped: "a, ,B" gives a and b.
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (!entry.empty()) entries.push_back(Lower(entry));
        start = end + 1;
    }
    return entries;
}

}  // namespace

ProxyEnvironment ProxyEnvironment::FromEnvironment() {
    ProxyEnvironment env;
    env.http = Env("http_proxy", "HTTP_PROXY");
    env.https = Env("https_proxy", "HTTPS_PROXY");
    env.all = Env("all_proxy", "ALL_PROXY");
    env.no_proxy = Env("no_proxy", "NO_PROXY");
    return env;
}

std::string ProxyEnvironment::ProxyFor(const std::string& scheme, const std::string& host) const {
    const bool secure = scheme == "https" || scheme == "wss";
    const std::string& proxy = secure ? (https.empty() ? all : https) : (http.empty() ? all : http);
    if (proxy.empty()) return "";
    const std::string name = Lower(host);
    for (const std::string& n : NoProxyEntries(no_proxy)) {
        if (n == "*" || name == n) return "";
        // The leading dot makes the match stop at a label: the entry b.test covers a.b.test but
        // not ab.test. Calling front() needs a non-empty entry, which NoProxyEntries ensures.
        const std::string suffix = n.front() == '.' ? n : "." + n;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return "";
    }
    return proxy;
}

bool ProxyEnvironment::ProxiesHost(const std::string& host) const {
    return !ProxyFor("http", host).empty() || !ProxyFor("https", host).empty();
}

std::string HostOf(const std::string& address) {
    std::string scheme, host;
    int port = 0;
    return SplitAddress(address, &scheme, &host, &port) ? Lower(host) : "";
}

std::string CanonicalHost(const std::string& host) {
    std::string name = Lower(host);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    // The forms of an IPv4 address that URLs accept (decimal, octal, hexadecimal, fewer
    // parts): what the C library's own parser of them reads.
    const bool numeric = !name.empty() && std::isdigit(static_cast<unsigned char>(name.front())) &&
                         std::all_of(name.begin(), name.end(), [](unsigned char c) {
                             return std::isxdigit(c) || c == 'x' || c == '.';
                         });
    in_addr v4{};
    // Some names pass the character test too, such as 1a.de; inet_aton refuses those and they stay
    // as they are. In a short form the last part fills the remaining bytes, so 10.1 becomes
    // 10.0.0.1.
    if (numeric && ::inet_aton(name.c_str(), &v4) == 1) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &v4, text, sizeof text)) return text;
    }
    return name;
}

bool IsThisMachine(const std::string& host) {
    std::string name = Lower(host);
    if (!name.empty() && name.back() == '.') name.pop_back();
    static const std::string kLocal = ".localhost";
    if (name == "localhost" || name == "localhost.localdomain" || name == "localhost6" ||
        name == "localhost6.localdomain6" ||
        (name.size() > kLocal.size() &&
         name.compare(name.size() - kLocal.size(), kLocal.size(), kLocal) == 0))
        return true;
    uint32_t v4 = 0;
    if (Ipv4Of(name, &v4)) {
        const uint32_t a = ntohl(v4);
        // 127.0.0.0/8, 0.0.0.0/8 (the unspecified address reaches this machine), 169.254/16.
        return (a >> 24) == 127 || (a >> 24) == 0 || (a >> 16) == 0xa9fe;
    }
    in6_addr v6{};
    if (ParseIpv6(name, &v6))
        return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) ||
               IN6_IS_ADDR_LINKLOCAL(&v6);
    return false;
}

ReachableAddress ReachableAddressOf(const std::string& address) {
    std::string scheme, host;
    int port = -1;
    if (!SplitAddress(address, &scheme, &host, &port)) return {};
    ReachableAddress reachable{CanonicalHost(host), 0};
    if (reachable.host == "webapps" || !PlainHost(reachable.host)) return {};
    if (IsThisMachine(reachable.host)) reachable.port = port > 0 ? port : DefaultPort(scheme);
    return reachable;
}

bool MayReach(const std::vector<ReachableAddress>& reachable, const std::string& url) {
    std::string scheme, host;
    int port = -1;
    if (!SplitAddress(url, &scheme, &host, &port) || DefaultPort(scheme) == 0) return false;
    // A URL without a port is judged by its scheme's default: plain http to localhost matches an
    // entry with port 80 or 0, but not one with 8080.
    if (port < 0) port = DefaultPort(scheme);
    const std::string name = CanonicalHost(host);
    if (name == "webapps") return false;
    return std::any_of(reachable.begin(), reachable.end(), [&](const ReachableAddress& r) {
        return !r.host.empty() && SameHost(r.host, name) && (r.port == 0 || r.port == port);
    });
}

std::vector<std::string> HostLockSwitches(const std::vector<ReachableAddress>& reachable,
                                          const ProxyEnvironment& proxies, int proxy_port) {
    // "<-loopback>" takes away the exemption Chromium grants this machine's addresses; each
    // entry after it is reached without the proxy.
    std::string bypass = "<-loopback>";
    std::vector<std::string> listed;
    for (const ReachableAddress& r : reachable) {
        if (r.host.empty() || !PlainHost(r.host)) continue;
        // This machine's addresses go direct whatever the environment says. Other hosts with a
        // proxy are left out of the bypass list, so Chromium sends them to proxy_port.
        if (!IsThisMachine(r.host) && proxies.ProxiesHost(r.host)) continue;  // to the gate
        // An IPv6 address needs its brackets so that the colon before the port can be told from
        // its own: ::1 with port 8080 becomes [::1]:8080.
        std::string entry = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
        if (r.port > 0) entry += ":" + std::to_string(r.port);
        if (std::find(listed.begin(), listed.end(), entry) != listed.end()) continue;
        listed.push_back(entry);
        bypass += ";" + entry;
    }
    return {"--proxy-server=http://127.0.0.1:" + std::to_string(proxy_port),
            "--proxy-bypass-list=" + bypass};
}

bool NeedsProxyGate(const std::vector<ReachableAddress>& reachable,
                    const ProxyEnvironment& proxies) {
    // This condition must stay in step with the skip in HostLockSwitches: a host skipped there but
    // missed here would be sent to a port that only refuses.
    return std::any_of(reachable.begin(), reachable.end(), [&](const ReachableAddress& r) {
        return !r.host.empty() && !IsThisMachine(r.host) && proxies.ProxiesHost(r.host);
    });
}

UniqueFd RefusingPort(int* port) {
    // Bound and never listening: a connection to it is refused at once, and no other program
    // can listen on the port while the descriptor is open.
    *port = 0;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    *port = ntohs(address.sin_port);
    // The caller must keep the descriptor for as long as Chromium uses the port; once it is
    // closed, another program could listen there and receive the requests.
    return fd;
}

}  // namespace tav::browser::devtools

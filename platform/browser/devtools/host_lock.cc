#include "platform/browser/devtools/host_lock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/settings/program_settings.h"
#include "platform/browser/devtools/cdp_json.h"

namespace tav::browser::devtools {

namespace {

const char* const kLoopback[] = {"localhost", "127.0.0.1", "::1"};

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

// A host name as the rules and the script may carry it: letters, digits, '-', '.', ':'.
bool PlainHost(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == ':';
    });
}

// A PAC result for a proxy address of the environment ("http://h:p", "socks5://h:p", "h:p");
// "" when it names none.
std::string PacProxy(const std::string& address) {
    if (address.empty()) return "";
    std::string scheme = "http";
    std::string rest = address;
    if (const std::size_t pos = address.find("://"); pos != std::string::npos) {
        scheme = Lower(address.substr(0, pos));
        rest = address.substr(pos + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    if (!PlainHost(rest) && !(rest.size() > 2 && rest.front() == '[')) return "";
    const char* kind = scheme == "https"               ? "HTTPS"
                       : scheme == "socks4"            ? "SOCKS"
                       : scheme.rfind("socks", 0) == 0 ? "SOCKS5"
                                                       : "PROXY";
    if (rest.find(':') == std::string::npos || rest.back() == ']')
        rest += scheme == "https" ? ":443" : scheme.rfind("socks", 0) == 0 ? ":1080" : ":80";
    return std::string(kind) + " " + rest;
}

std::string JsList(const std::vector<std::string>& items) {
    std::string list = "[";
    for (const std::string& item : items) list += (list.size() > 1 ? "," : "") + JsonQuote(item);
    return list + "]";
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

std::string HostOf(const std::string& address) {
    std::string rest = address;
    if (const std::size_t pos = rest.find("://"); pos != std::string::npos)
        rest = rest.substr(pos + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string::npos) return "";
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        return close == std::string::npos ? "" : Lower(rest.substr(1, close - 1));
    }
    return Lower(rest.substr(0, rest.find(':')));
}

std::string HostLockPacScript(const std::vector<std::string>& hosts,
                              const ProxyEnvironment& proxies, int refusing_port) {
    std::vector<std::string> no_proxy;
    for (std::size_t start = 0; start <= proxies.no_proxy.size();) {
        std::size_t end = proxies.no_proxy.find(',', start);
        if (end == std::string::npos) end = proxies.no_proxy.size();
        std::string entry = proxies.no_proxy.substr(start, end - start);
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (!entry.empty()) no_proxy.push_back(Lower(entry));
        start = end + 1;
    }
    const std::string http = PacProxy(proxies.http.empty() ? proxies.all : proxies.http);
    const std::string https = PacProxy(proxies.https.empty() ? proxies.all : proxies.https);
    std::vector<std::string> loopback(std::begin(kLoopback), std::end(kLoopback));
    // Chromium leaves the name to the proxy and never looks it up itself; the port refuses
    // every connection, so the request fails there. "webapps" is never direct: the front
    // end's host is answered by the program alone, and a request for it that escaped the
    // interception must fail instead of being looked up.
    const std::string refused = "PROXY 127.0.0.1:" + std::to_string(refusing_port);
    return "var HOSTS=" + JsList(hosts) + ",LOOPBACK=" + JsList(loopback) +
           ",NO_PROXY=" + JsList(no_proxy) + ",HTTP=" + JsonQuote(http) +
           ",HTTPS=" + JsonQuote(https) + ",REFUSED=" + JsonQuote(refused) +
           ";function FindProxyForURL(url,host){host=host.toLowerCase();"
           "if(host.charAt(0)==='['&&host.charAt(host.length-1)===']')"
           "host=host.substring(1,host.length-1);"
           "if(LOOPBACK.indexOf(host)>=0)return 'DIRECT';"
           "if(HOSTS.indexOf(host)<0)return REFUSED;"
           "for(var i=0;i<NO_PROXY.length;++i){var n=NO_PROXY[i];if(n==='*'||host===n||"
           "(n.charAt(0)==='.'?host.slice(-n.length)===n:host.slice(-n.length-1)==='.'+n))return "
           "'DIRECT';}"
           "var "
           "p=url.substring(0,6).toLowerCase()==='https:'||url.substring(0,4).toLowerCase()==='wss:"
           "'?HTTPS:HTTP;"
           "return p?p:'DIRECT';}";
}

std::vector<std::string> HostLockSwitches(const std::vector<std::string>& hosts,
                                          const ProxyEnvironment& proxies, int refusing_port) {
    std::vector<std::string> listed;
    for (const std::string& host : hosts)
        if (PlainHost(host) && Lower(host) != "webapps" &&
            std::find(listed.begin(), listed.end(), Lower(host)) == listed.end())
            listed.push_back(Lower(host));
    return {"--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64," +
            Base64Encode(HostLockPacScript(listed, proxies, refusing_port))};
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
    return fd;
}

}  // namespace tav::browser::devtools

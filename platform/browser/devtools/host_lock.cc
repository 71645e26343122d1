#include "platform/browser/devtools/host_lock.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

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
    const char* value = std::getenv(lower);
    if (!value || !*value) value = std::getenv(upper);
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
                              const ProxyEnvironment& proxies) {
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
    return "var HOSTS=" + JsList(hosts) + ",NO_PROXY=" + JsList(no_proxy) +
           ",HTTP=" + JsonQuote(http) + ",HTTPS=" + JsonQuote(https) +
           ";function FindProxyForURL(url,host){host=host.toLowerCase();"
           "if(HOSTS.indexOf(host)<0)return 'DIRECT';"
           "for(var i=0;i<NO_PROXY.length;++i){var n=NO_PROXY[i];if(n==='*'||host===n||"
           "(n.charAt(0)==='.'?host.slice(-n.length)===n:host.slice(-n.length-1)==='.'+n))return "
           "'DIRECT';}"
           "var "
           "p=url.substring(0,6).toLowerCase()==='https:'||url.substring(0,4).toLowerCase()==='wss:"
           "'?HTTPS:HTTP;"
           "return p?p:'DIRECT';}";
}

std::vector<std::string> HostLockSwitches(const std::vector<std::string>& hosts,
                                          const ProxyEnvironment& proxies) {
    std::vector<std::string> listed;
    for (const std::string& host : hosts)
        if (PlainHost(host) && Lower(host) != "webapps" &&
            std::find(listed.begin(), listed.end(), host) == listed.end())
            listed.push_back(host);
    // "webapps" is never excluded: the front end's host is answered by the program alone, and
    // a request for it that escaped the interception must fail here instead of being looked up.
    std::string rules = "MAP * ~NOTFOUND";
    for (const char* host : kLoopback) rules += std::string(", EXCLUDE ") + host;
    for (const std::string& host : listed) rules += ", EXCLUDE " + host;
    return {"--host-resolver-rules=" + rules,
            "--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64," +
                Base64Encode(HostLockPacScript(listed, proxies))};
}

}  // namespace tav::browser::devtools

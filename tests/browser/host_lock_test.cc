// The host rule Chromium's proxy settings and the backend's document checks share: which
// addresses a configured address makes reachable (this machine's only at their port), the forms
// of an address that name the same host, and the proxy switches that send the rest to the
// program's port.
#include "platform/browser/devtools/host_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace devtools = tav::browser::devtools;

TEST(HostLockTest, ConfiguredAddressesOfThisMachineAreReachableAtTheirPortOnly) {
    const std::vector<devtools::ReachableAddress> reachable = {
        devtools::ReachableAddressOf("http://127.0.0.1:8080/api/"),
        devtools::ReachableAddressOf("https://login.example.com/"),
        devtools::ReachableAddressOf("http://LOCALHOST:9000"),
        devtools::ReachableAddressOf("http://[::1]:7000/"),
        devtools::ReachableAddressOf("cdn.example.com"),
        devtools::ReachableAddressOf("http://127.0.0.1/answers/"),
        devtools::ReachableAddressOf("http://webapps/"),
        devtools::ReachableAddressOf("http://user@evil.example/"),
    };
    const struct {
        const char* url;
        bool reachable;
    } cases[] = {
        {"http://127.0.0.1:8080/x", true},
        {"ws://127.0.0.1:8080/socket", true},
        {"http://127.0.0.1/answers/1", true},  // the default port of the address
        {"http://127.0.0.1:8081/x", false},
        {"http://127.0.0.1:443/", false},
        {"http://2130706433:8080/x", true},  // the same address in another form
        {"http://0x7f.1:8080/", true},
        {"http://127.0.0.2:8080/x", false},
        {"http://127.1.2.3:8080/", false},
        {"http://localhost:8080/x", false},  // another name of the address
        {"http://localhost:9000/", true},
        {"http://foo.localhost:9000/", false},
        {"http://[::1]:7000/", true},
        {"http://[0:0:0:0:0:0:0:1]:7000/", true},
        {"http://[::1]:7001/", false},
        {"http://[::ffff:127.0.0.1]:8080/", false},
        {"http://0.0.0.0:8080/", false},
        {"https://login.example.com/sso", true},
        {"http://login.example.com:8443/", true},  // a host of another machine: every port
        {"https://other.example.com/", false},
        {"https://login.example.com.evil.example/", false},
        {"http://cdn.example.com/lib.js", true},
        {"http://webapps/web/index.html", false},  // the program answers it, never the network
        {"http://evil.example/", false},
        {"chrome-extension://abc/x", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devtools::MayReach(reachable, c.url), c.reachable) << c.url;
}

TEST(HostLockTest, HostsAreComparedInTheFormTheBrowserWritesThem) {
    const struct {
        const char* given;
        const char* canonical;
        bool this_machine;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"2130706434", "127.0.0.2", true},
        {"0x7f000002", "127.0.0.2", true},
        {"0177.0.0.2", "127.0.0.2", true},
        {"127.2", "127.0.0.2", true},
        {"0.0.0.0", "0.0.0.0", true},
        {"169.254.1.1", "169.254.1.1", true},
        {"[::1]", "::1", true},
        {"::ffff:127.0.0.2", "::ffff:127.0.0.2", true},
        {"::ffff:7f00:2", "::ffff:7f00:2", true},
        {"::", "::", true},
        {"fe80::1", "fe80::1", true},
        {"LocalHost", "localhost", true},
        {"localhost.", "localhost.", true},
        {"a.b.localhost", "a.b.localhost", true},
        {"localhost.example.com", "localhost.example.com", false},
        {"10.0.0.1", "10.0.0.1", false},
        {"192.168.1.5", "192.168.1.5", false},
        {"2001:db8::1", "2001:db8::1", false},
        {"Login.Example.COM", "login.example.com", false},
    };
    for (const auto& c : cases) {
        const std::string canonical = devtools::CanonicalHost(c.given);
        EXPECT_EQ(canonical, c.canonical) << c.given;
        EXPECT_EQ(devtools::IsThisMachine(canonical), c.this_machine) << c.given;
    }
}

TEST(HostLockTest, EverythingButTheDirectAddressesGoesToTheProgramsPort) {
    const std::vector<devtools::ReachableAddress> reachable = {
        devtools::ReachableAddressOf("http://127.0.0.1:8080/"),
        devtools::ReachableAddressOf("http://[::1]:7000/"),
        devtools::ReachableAddressOf("https://login.example.com/"),
        devtools::ReachableAddressOf("https://api.example.com/"),
        devtools::ReachableAddressOf("http://127.0.0.1:8080/again"),
        devtools::ReachableAddressOf("http://bad;host/"),
        {"127.0.0.1", 5555},
    };
    // No proxy in the environment: every configured address is reached directly, this
    // machine's at their port; Chromium's own exemption of this machine is taken away.
    EXPECT_EQ(devtools::HostLockSwitches(reachable, {}, 4321),
              (std::vector<std::string>{
                  "--proxy-server=http://127.0.0.1:4321",
                  "--proxy-bypass-list=<-loopback>;127.0.0.1:8080;[::1]:7000;login.example.com;"
                  "api.example.com;127.0.0.1:5555"}));
    EXPECT_FALSE(devtools::NeedsProxyGate(reachable, {}));
    // A proxy in the environment: the hosts of other machines that it is asked for go to the
    // program's port (its gate takes them on), those no_proxy names go directly, and this
    // machine's never go through a proxy.
    devtools::ProxyEnvironment proxies;
    proxies.https = "http://proxy.school:3128";
    proxies.no_proxy = "localhost, .example.com.cn,api.example.com";
    EXPECT_EQ(devtools::HostLockSwitches(reachable, proxies, 4321),
              (std::vector<std::string>{
                  "--proxy-server=http://127.0.0.1:4321",
                  "--proxy-bypass-list=<-loopback>;127.0.0.1:8080;[::1]:7000;api.example.com;"
                  "127.0.0.1:5555"}));
    EXPECT_TRUE(devtools::NeedsProxyGate(reachable, proxies));
}

TEST(HostLockTest, TheEnvironmentsProxyIsTakenForItsSchemesAndHosts) {
    devtools::ProxyEnvironment proxies;
    proxies.http = "http://web.proxy:80";
    proxies.all = "socks5://all.proxy:1080";
    proxies.no_proxy = "intranet, .school.cn";
    EXPECT_EQ(proxies.ProxyFor("http", "api.example.com"), "http://web.proxy:80");
    EXPECT_EQ(proxies.ProxyFor("ws", "api.example.com"), "http://web.proxy:80");
    EXPECT_EQ(proxies.ProxyFor("https", "api.example.com"), "socks5://all.proxy:1080");
    EXPECT_EQ(proxies.ProxyFor("wss", "api.example.com"), "socks5://all.proxy:1080");
    EXPECT_EQ(proxies.ProxyFor("https", "intranet"), "");
    EXPECT_EQ(proxies.ProxyFor("https", "www.intranet"), "");
    EXPECT_EQ(proxies.ProxyFor("http", "lessons.school.cn"), "");
    EXPECT_EQ(proxies.ProxyFor("http", "school.cn.evil"), "http://web.proxy:80");
    EXPECT_TRUE(proxies.ProxiesHost("api.example.com"));
    EXPECT_FALSE(proxies.ProxiesHost("intranet"));
    proxies.no_proxy = "*";
    EXPECT_FALSE(proxies.ProxiesHost("api.example.com"));
}

}  // namespace

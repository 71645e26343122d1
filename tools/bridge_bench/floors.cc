#include "tools/bridge_bench/floors.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/browser/devtools/cdp_connection.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/chromium_process.h"

namespace bridgebench {

std::string HundredResourcesPage() {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><script>"
           "for (var i = 0; i < 100; ++i) document.write('<link rel=\"stylesheet\" href=\"r/' + i "
           "+ '.css' + "
           "location.search + '\">');</script></head><body>100</body></html>";
}

namespace {

using namespace tav::browser::devtools;
constexpr auto kLimit = std::chrono::seconds(120);

// The script that times `n` calls of `call` (a function expression) per run and answers the
// median of the runs' microseconds per call. `call` may return a promise.
std::string Timing(const std::string& call, int n, int runs) {
    return "(async function () { var call = " + call +
           ", per = [];"
           "for (var r = 0; r < " +
           std::to_string(runs) +
           "; ++r) { var t = performance.now();"
           "for (var i = 0; i < " +
           std::to_string(n) +
           "; ++i) await call();"
           "per.push((performance.now() - t) * 1000 / " +
           std::to_string(n) +
           "); }"
           "per.sort(function (a, b) { return a - b; }); return per[per.length >> 1]; })()";
}

// The same with a 64 KB body, answered with the size of its Base64 text (as app.Base64encode
// of 64 KB is).
constexpr char kSyncXhr64k[] =
    "function () { var x = new XMLHttpRequest(); x.open('POST', '/call64', false);"
    "x.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');"
    "x.send(JSON.stringify({op: 'call', args: [window.big || (window.big = new "
    "Array(65537).join('x'))]}));"
    "if (x.status !== 200) throw new Error('status ' + x.status); return "
    "JSON.parse(x.responseText); }";

constexpr char kSyncXhr[] =
    "function () { var x = new XMLHttpRequest(); x.open('POST', '/call', false);"
    "x.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8'); x.send('{\"op\":\"call\"}');"
    "if (x.status !== 200) throw new Error('status ' + x.status); return "
    "JSON.parse(x.responseText); }";

// The same call to the server at window.CALLBASE.
std::string CrossOrigin(std::string call) {
    for (const char* path : {"'/call64'", "'/call'"}) {
        auto at = call.find(path);
        if (at != std::string::npos) {
            call.replace(at, 0, "window.CALLBASE + ");
            break;
        }
    }
    return call;
}

// What a call is answered with: "{}", or for "/call64" a value of 87,384 characters.
std::string CallAnswer(bool big) {
    return big ? "{\"value\":\"" + std::string(87384, 'x') + "\"}" : "{}";
}

// A plain HTTP/1.1 server on 127.0.0.1 (keep-alive): "/" is an empty page, anything else a
// call's answer.
class LoopbackServer {
  public:
    bool Start() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Accept(); });
        return true;
    }
    ~LoopbackServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
        for (auto& t : connections_) t.join();
    }
    int port() const { return port_; }

  private:
    void Accept() {
        while (!stop_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            connections_.emplace_back([fd] { Serve(fd); });
        }
    }
    static void Serve(int fd) {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            std::size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buffer.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            std::size_t body = 0;
            const std::string head = buffer.substr(0, end);
            for (const char* name : {"Content-Length: ", "content-length: "}) {
                auto at = head.find(name);
                if (at != std::string::npos)
                    body = std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
            }
            while (buffer.size() < end + 4 + body) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            const bool page = head.rfind("GET / ", 0) == 0;
            const bool hundred = head.rfind("GET /load100.html", 0) == 0;
            const bool sheet = head.rfind("GET /r/", 0) == 0;
            std::string content = page ? "<!doctype html><title>floor</title><body></body>"
                                       : CallAnswer(head.rfind("POST /call64 ", 0) == 0);
            if (hundred) content = HundredResourcesPage();
            if (sheet) content = kSmallStylesheet;
            const char* type = page || hundred ? "text/html"
                               : sheet         ? "text/css"
                                               : "application/json";
            // The cross-origin floor: the page of the intercepted host calls this server.
            const std::string cors = head.find("Origin: http://floor.invalid") != std::string::npos
                                         ? "\r\nAccess-Control-Allow-Origin: http://floor.invalid"
                                         : "";
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + cors +
                "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(content.size()) +
                "\r\n\r\n" + content;
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
            buffer.erase(0, end + 4 + body);
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;
};

}  // namespace

std::map<std::string, double> MeasureFloors(int runs, std::string* error) {
    std::map<std::string, double> result;
    LoopbackServer server;
    if (!server.Start()) {
        *error = "no loopback server";
        return result;
    }
    ChromiumOptions options;
    options.headless = true;
    // As the program's own front end, the intercepted host is granted the position.
    options.geolocation_origins = {"http://floor.invalid"};
    char folder[] = "/tmp/bridge_bench_floor_XXXXXX";
    if (!::mkdtemp(folder)) {
        *error = "no temporary folder";
        return result;
    }
    options.user_data_dir = folder;
    ChromiumProcess chromium;
    tav::UniqueFd socket;
    if (!chromium.Start(options, &socket, error)) return result;

    std::string session;
    std::atomic<CdpConnection*> live{nullptr};
    // Events on the reader thread: answered there at once, as a client doing nothing else would.
    auto on_event = [&](const CdpMessage& event) {
        CdpConnection* c = live.load();
        if (!c) return;
        if (event.method == "Fetch.requestPaused") {
            const std::string id = GetString(*event.value, "requestId");
            const rapidjson::Value* request = GetObject(*event.value, "request");
            const bool page = request && GetString(*request, "method") == "GET";
            const bool big =
                request && GetString(*request, "url").find("/call64") != std::string::npos;
            const std::string body = page ? "<!doctype html><title>floor</title>" : CallAnswer(big);
            c->Send("Fetch.fulfillRequest",
                    JsonObject()
                        .Add("requestId", id)
                        .Add("responseCode", 200)
                        .Raw("responseHeaders",
                             std::string(R"([{"name":"Content-Type","value":")") +
                                 (page ? "text/html" : "application/json") + R"("}])")
                        .Add("body", Base64Encode(body))
                        .Text(),
                    event.session_id);
        } else if (event.method == "Runtime.bindingCalled" &&
                   GetString(*event.value, "name") == "benchBindingFn") {
            // Answered the way the program answers the page: a function called in the
            // caller's context with its arguments as values.
            c->Send("Runtime.callFunctionOn",
                    JsonObject()
                        .Add("functionDeclaration",
                             "function (id, args) { var d = window.benchDeliver; "
                             "if (typeof d === 'function') d(id, args); }")
                        .Add("executionContextId", GetInt(*event.value, "executionContextId"))
                        .Raw("arguments", R"([{"value":7},{"value":[7,true,"{\"result\":1}"]}])")
                        .Text(),
                    event.session_id);
        } else if (event.method == "Runtime.bindingCalled") {
            c->Send("Runtime.evaluate",
                    JsonObject()
                        .Add("expression", "window.benchReply()")
                        .Add("contextId", GetInt(*event.value, "executionContextId"))
                        .Text(),
                    event.session_id);
        }
    };
    auto connection = std::make_unique<CdpConnection>(std::move(socket), on_event, [] {});
    live = connection.get();
    connection->Start();

    auto wait = [&](const std::string& method, const std::string& params, const std::string& s) {
        CdpMessage reply = connection->SendAndWait(method, params, s, kLimit);
        if (!reply.ok() && error->empty()) *error = method + ": " + reply.error;
        return reply;
    };
    CdpMessage target =
        wait("Target.createTarget", JsonObject().Add("url", "about:blank").Text(), "");
    CdpMessage attach = wait("Target.attachToTarget",
                             JsonObject()
                                 .Add("targetId", GetString(*target.value, "targetId"))
                                 .Add("flatten", true)
                                 .Text(),
                             "");
    session = GetString(*attach.value, "sessionId");
    wait("Runtime.enable", "", session);
    wait("Page.enable", "", session);

    auto load = [&](const std::string& url) {
        wait("Page.navigate", JsonObject().Add("url", url).Text(), session);
        for (int i = 0; i < 200; ++i) {
            CdpMessage r = wait("Runtime.evaluate",
                                JsonObject()
                                    .Add("expression", "document.readyState + '|' + location.href")
                                    .Add("returnByValue", true)
                                    .Text(),
                                session);
            const rapidjson::Value* v = GetObject(*r.value, "result");
            if (v && GetString(*v, "value") == "complete|" + url) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    auto time = [&](const std::string& name, const std::string& call, int n) {
        CdpMessage r = wait("Runtime.evaluate",
                            JsonObject()
                                .Add("expression", Timing(call, n, runs))
                                .Add("awaitPromise", true)
                                .Add("returnByValue", true)
                                .Text(),
                            session);
        const rapidjson::Value* v = GetObject(*r.value, "result");
        if (v && v->HasMember("value") && (*v)["value"].IsNumber()) {
            result[name] = (*v)["value"].GetDouble();
        } else if (error->empty()) {
            // What one call says, for the reason.
            CdpMessage once =
                wait("Runtime.evaluate",
                     JsonObject()
                         .Add("expression",
                              "(function () { try { (" + call +
                                  ")(); return 'ok'; } catch (e) { return String(e); } })()")
                         .Add("returnByValue", true)
                         .Text(),
                     session);
            const rapidjson::Value* why = GetObject(*once.value, "result");
            *error =
                name + ": no result (" + (why ? GetString(*why, "value") : std::string("?")) + ")";
        }
    };

    // Intercepted: the page and its calls answered through the Fetch domain.
    wait("Fetch.enable",
         JsonObject()
             .Raw("patterns",
                  R"([{"urlPattern":"http://floor.invalid/*","requestStage":"Request"}])")
             .Text(),
         session);
    // A page of a public host reaches the loopback address only with the user's leave.
    // A page of a public host reaches the loopback address only with the user's leave, which
    // the program gives its own front end (the names differ between browser versions).
    for (const char* permission : {"local-network-access", "loopback-network", "local-network"}) {
        connection->SendAndWait(
            "Browser.setPermission",
            JsonObject()
                .Raw("permission", std::string("{\"name\":\"") + permission + "\"}")
                .Add("setting", "granted")
                .Add("origin", "http://floor.invalid")
                .Text(),
            "", kLimit);
    }
    if (load("http://floor.invalid/")) {
        time("floor_intercepted_sync_xhr", kSyncXhr, 1000);
        time("floor_intercepted_sync_xhr_64k", kSyncXhr64k, 100);
        // The page of the intercepted host calling a loopback server of another origin, as
        // the program's synchronous calls do.
        wait("Runtime.evaluate",
             JsonObject()
                 .Add("expression",
                      "window.CALLBASE = 'http://127.0.0.1:" + std::to_string(server.port()) + "'")
                 .Text(),
             session);
        time("floor_cross_origin_loopback_sync_xhr", CrossOrigin(kSyncXhr), 1000);
        time("floor_cross_origin_loopback_sync_xhr_64k", CrossOrigin(kSyncXhr64k), 100);
    }
    wait("Fetch.disable", "", session);

    // Loopback: the same page and calls from the plain server.
    if (load("http://127.0.0.1:" + std::to_string(server.port()) + "/")) {
        time("floor_loopback_sync_xhr", kSyncXhr, 1000);
        time("floor_loopback_sync_xhr_64k", kSyncXhr64k, 100);
        // A page with 100 resources from a plain static server, loaded in a frame.
        CdpMessage r =
            wait("Runtime.evaluate",
                 JsonObject()
                     .Add("expression", std::string("(function () {") + kLoadTimesScript +
                                            "; return new Promise(function (done) { loadTimes(" +
                                            std::to_string(runs * 2 + 1) + ", done); }); })()")
                     .Add("awaitPromise", true)
                     .Add("returnByValue", true)
                     .Text(),
                 session);
        const rapidjson::Value* v = GetObject(*r.value, "result");
        if (v && v->HasMember("value") && (*v)["value"].IsNumber())
            result["floor_static_server_page_load_100"] = (*v)["value"].GetDouble();
    }

    // Binding: the page calls it, the client answers in the caller's world.
    wait("Runtime.addBinding", JsonObject().Add("name", "benchBinding").Text(), session);
    wait("Runtime.addBinding", JsonObject().Add("name", "benchBindingFn").Text(), session);
    if (load("http://127.0.0.1:" + std::to_string(server.port()) + "/")) {
        // Each binding's answer function resolves the waiting call; benchBindingFn is answered
        // with Runtime.callFunctionOn, as the program answers its page.
        const std::pair<const char*, const char*> bindings[] = {
            {"floor_binding_round_trip", "benchBinding"},
            {"floor_binding_call_function_round_trip", "benchBindingFn"},
        };
        wait("Runtime.evaluate",
             JsonObject()
                 .Add("expression",
                      "window.benchReply = window.benchDeliver = function () { var r = "
                      "window.benchResolve; window.benchResolve = null; r(); }")
                 .Text(),
             session);
        for (const auto& [road, binding] : bindings)
            time(road,
                 std::string("function () { return new Promise(function (resolve) {"
                             " window.benchResolve = resolve; ") +
                     binding + "('x'); }); }",
                 1000);
    }

    live = nullptr;
    connection->SendAndWait("Browser.close", "", "", std::chrono::milliseconds(3000));
    if (!chromium.WaitForExit(std::chrono::milliseconds(3000))) chromium.Kill();
    connection->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

}  // namespace bridgebench

/*
 * Runs an HTTP server on a background thread and answers each request from a table of routes that
 * can be changed while it listens. The library's catch-all handlers pass every request to Serve,
 * which parses and records it, looks up a handler, runs it and hands the resulting Reply to Apply.
 * Apply turns that into headers and a body, or into a deliberately slow or broken transfer. One
 * mutex guards the routes, the record and the stop flags; one condition variable wakes both tests
 * waiting for requests and replies that are pausing. Stopping raises the flag first, so that
 * pausing replies end before the thread is joined.
 */
#include "tests/support/fake_http_server.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tavtest {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form-style text: "a%2Fb+c" gives "a/b c", as 2 * 16 + 15 = 47 is the slash. A percent
// sign without two hex digits after it, as in "%zz" or a final "%2", is kept as it stands.
std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its key or value. "a=1&&b=x=y&c"
// adds a="1", b="x=y" and c="": empty pairs are skipped, and only the first "=" separates.
void ParsePairs(const std::string& text, std::multimap<std::string, std::string>& into) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            if (eq == std::string::npos) {
                into.emplace(PercentDecode(pair), std::string());
            } else {
                into.emplace(PercentDecode(pair.substr(0, eq)), PercentDecode(pair.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
}

std::string Gzip(const std::string& data) {
    z_stream zs{};
    // Window bits 15 plus 16 make zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // The output is sized for the worst case up front, so a single deflate call with Z_FINISH can
    // complete the stream.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // Checked only after deflateEnd, so the zlib state is freed on failure too.
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip compression failed");
    return out;
}

std::string FirstOf(const std::multimap<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

struct Route {
    std::string method;
    std::string path;
    FakeHttpServer::Handler handler;

    bool Matches(const std::string& m, const std::string& p, bool prefix) const {
        // A HEAD request may use a GET route, as well as routes for "*" or for HEAD itself.
        if (method != "*" && method != m && !(m == "HEAD" && method == "GET")) return false;
        bool isPrefix = !path.empty() && path.back() == '*';
        if (isPrefix != prefix) return false;
        return isPrefix ? p.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0 : p == path;
    }
};

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // The sizes must agree first, because std::equal reads as many characters of name as key
        // has.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return value;
        }
    }
    return std::string();
}

std::string RecordedRequest::query_value(const std::string& key) const {
    return FirstOf(query, key);
}
std::string RecordedRequest::form_value(const std::string& key) const { return FirstOf(form, key); }

// The pointer leads into this request's own parts, so it is valid only while the request lives and
// its parts are unchanged. Keep a copy of the request before using it.
const FormFile* RecordedRequest::part(const std::string& name) const {
    for (const FormFile& p : parts) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// ---- Reply ----

Reply Reply::Text(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::Json(int status, std::string body) {
    Reply r = Text(status, std::move(body));
    r.content_type = "application/json;charset=UTF-8";
    return r;
}

Reply Reply::Redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    r.redirect_to = std::move(location);
    return r;
}

Reply Reply::Dropped() {
    Reply r;
    r.drop_connection = true;
    return r;
}

// ---- FakeHttpServer ----

struct FakeHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    // Guards routes, recorded, stopping and stopped. It is never held while a handler runs.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request arrived, or stopping began
    std::vector<Route> routes;
    std::vector<RecordedRequest> recorded;
    bool stopping = false;
    bool stopped = false;

    void Serve(const httplib::Request& req, httplib::Response& res);
    Handler Find(const std::string& method, const std::string& path) const;
    void Apply(const Reply& reply, httplib::Response& res);
};

FakeHttpServer::Handler FakeHttpServer::Impl::Find(const std::string& method,
                                                   const std::string& path) const {
    // Exact paths before prefixes; among equals the latest route wins.
    for (bool prefix : {false, true}) {
        // Among matching prefixes the newest wins, not the longest: "/a*" added after "/ab*" also
        // takes "/abc".
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if (it->Matches(method, path, prefix)) return it->handler;
        }
    }
    return nullptr;
}

void FakeHttpServer::Impl::Serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    size_t q = req.target.find('?');
    if (q != std::string::npos) ParsePairs(req.target.substr(q + 1), rec.query);
    for (const auto& [key, value] : req.headers) rec.headers.emplace_back(key, value);
    rec.body = req.body;
    // A prefix test, so a charset parameter after the media type does no harm.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        ParsePairs(req.body, rec.form);
    }
    for (const auto& [name, file] : req.files) {
        rec.parts.push_back({file.name, file.filename, file.content_type, file.content});
        // Plain multipart fields are copied into form as well, so form_value works for both
        // encodings; parts with a filename stay in parts only.
        if (file.filename.empty()) rec.form.emplace(file.name, file.content);
    }

    Handler handler;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Recorded before the handler runs, so a test can see a request whose reply is still
        // pending.
        recorded.push_back(rec);
        // The handler is copied out under the lock and called after its release. It may therefore
        // call on() or requests() on this server without deadlock, and replacing its route
        // meanwhile does not affect the running call.
        handler = Find(rec.method, rec.path);
    }
    changed.notify_all();

    Reply reply = Reply::Text(404, "not found");
    if (handler) {
        try {
            reply = handler(rec);
        } catch (const std::exception& e) {
            // An exception from a handler becomes a 500 reply carrying its message, which the
            // client under test receives.
            reply = Reply::Text(500, std::string("handler failed: ") + e.what());
        }
    }
    Apply(reply, res);
}

void FakeHttpServer::Impl::Apply(const Reply& reply, httplib::Response& res) {
    if (reply.delay.count() > 0) {
        std::unique_lock<std::mutex> guard(mutex);
        // New requests notify the same condition variable; the predicate keeps them from
        // shortening the delay.
        changed.wait_for(guard, reply.delay, [this] { return stopping; });
    }
    res.status = reply.status;
    if (!reply.redirect_to.empty()) {
        res.set_header("Location", reply.redirect_to);
        // A redirect needs a 3xx status: 307 is kept, while the default 200 becomes 302.
        if (reply.status < 300 || reply.status >= 400) res.status = 302;
    }
    for (const auto& [key, value] : reply.headers) res.set_header(key, value);

    // Shared ownership, because the providers below run after Apply has returned and the reply is
    // gone. Compression comes first, so the lengths, halves and pieces below count the bytes
    // actually sent.
    auto body = std::make_shared<std::string>(reply.gzip ? Gzip(reply.body) : reply.body);
    if (reply.gzip) res.set_header("Content-Encoding", "gzip");
    if (reply.cut_half_way && !body->empty()) {
        // Announce the whole body, send its first half, then close the connection.
        res.set_content_provider(body->size(), reply.content_type,
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     // With 10 bytes the first call sends 5 and the next, at
                                     // offset 5, returns false, which breaks off the transfer. A
                                     // single byte has half 0, so nothing of it is sent.
                                     const size_t half = body->size() / 2;
                                     if (offset >= half) return false;
                                     return sink.write(body->data() + offset, half - offset);
                                 });
    } else if (reply.drop_connection) {
        // Announce a body, then fail the write: the connection closes mid-reply.
        size_t announced = body->empty() ? 64 : body->size();
        res.set_content_provider(announced, reply.content_type,
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
    } else if (reply.trickle_bytes_per_second > 0 && !body->empty()) {
        const size_t piece = reply.trickle_bytes_per_second;
        res.set_content_provider(
            body->size(), reply.content_type,
            [this, body, piece](size_t offset, size_t, httplib::DataSink& sink) {
                // With 10 bytes and a piece of 4, the writes are 4, 4 and 2 bytes, each followed
                // by the pause.
                if (!sink.write(body->data() + offset, std::min(piece, body->size() - offset)))
                    return false;
                std::unique_lock<std::mutex> guard(mutex);
                // A second between two pieces; a client that went away ends it at the next.
                return !changed.wait_for(guard, std::chrono::seconds(1),
                                         [this] { return stopping; });
            });
    } else if (body->empty()) {
        res.set_content("", reply.content_type);
    } else {
        // A provider of known length keeps the server from compressing on its own.
        res.set_content_provider(body->size(), reply.content_type,
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
    }
}

void PrimeHttpLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        httplib::Server server;
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "text/plain");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) return;  // the server of the test reports it
        std::thread thread([&server] { server.listen_after_bind(); });
        for (int i = 0; i < 5000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (server.is_running()) {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(5, 0);
            client.set_read_timeout(5, 0);
            client.Get("/");
        }
        // The thread stays in listen_after_bind until the server is stopped, so stop must come
        // before join.
        server.stop();
        thread.join();
    });
}

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
    PrimeHttpLibrary();
    Impl* impl = impl_.get();
    auto serve = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->Serve(req, res);
    };
    // The library's own routing matches everything; the real choice is made in Find, under the
    // mutex. The library also sends HEAD requests to Get handlers.
    impl->server.Get(".*", serve);
    impl->server.Post(".*", serve);
    impl->server.Put(".*", serve);
    impl->server.Delete(".*", serve);
    impl->server.Patch(".*", serve);
    impl->server.Options(".*", serve);
    // Short idle times keep stop() quick while a client still holds a connection.
    impl->server.set_keep_alive_timeout(1);
    impl->server.set_read_timeout(5, 0);
    impl->server.set_write_timeout(5, 0);

    // Binding here, before the thread starts, makes the port known and lets a failure be thrown to
    // the caller.
    port_ = impl->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake HTTP server: cannot bind 127.0.0.1");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!impl->server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            impl->server.stop();
            impl->thread.detach();
            throw std::runtime_error("fake HTTP server: did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeHttpServer::~FakeHttpServer() { stop(); }

// The flags are set under the mutex so that no waiter misses the change, and the mutex is released
// before the join, because handlers still finishing need it.
void FakeHttpServer::stop() {
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        if (impl_->stopped) return;
        impl_->stopped = true;
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeHttpServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string FakeHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeHttpServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    auto& routes = impl_->routes;
    // Only the same method and path are replaced. A "*" route added after a "GET" route for the
    // same path leaves it in the table but wins over it, being newer.
    routes.erase(
        std::remove_if(routes.begin(), routes.end(),
                       [&](const Route& r) { return r.method == method && r.path == path; }),
        routes.end());
    routes.push_back({method, path, std::move(handler)});
}

void FakeHttpServer::reply(const std::string& path, int status, const std::string& body,
                           const std::string& content_type) {
    Reply r = Reply::Text(status, body);
    r.content_type = content_type;
    reply(path, std::move(r));
}

void FakeHttpServer::reply(const std::string& path, Reply reply) {
    // The lambda owns a copy of the reply, so every matching request gets the same answer.
    on("*", path, [reply](const RecordedRequest&) { return reply; });
}

void FakeHttpServer::redirect(const std::string& path, const std::string& location, int status) {
    reply(path, Reply::Redirect(location, status));
}

void FakeHttpServer::clear_routes() {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->routes.clear();
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    // Returns a copy, which the caller can read while further requests arrive.
    return impl_->recorded;
}

std::vector<RecordedRequest> FakeHttpServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

size_t FakeHttpServer::request_count() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->recorded.size();
}

// This also restarts the count that wait_for_requests compares with.
void FakeHttpServer::clear_requests() {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->recorded.clear();
}

// Counts requests to all paths, and returns at once if enough are already recorded. True means
// they were received, not that they were answered.
bool FakeHttpServer::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(impl_->mutex);
    return impl_->changed.wait_for(guard, timeout, [&] { return impl_->recorded.size() >= count; });
}

}  // namespace tavtest

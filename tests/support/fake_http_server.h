#pragma once
// A scriptable HTTP server on 127.0.0.1 for tests of code that talks to the maker's servers.
//
//   tavtest::FakeHttpServer server;                       // listening on a free port
//   server.reply("/api/ping", 200, R"({"code":0})");      // canned reply, any method
//   server.on("POST", "/api/login", [](const tavtest::RecordedRequest& r) {
//       return tavtest::Reply::Json(200, "{\"code\":0,\"user\":\"" + r.form_value("userName") +
//       "\"}");
//   });
//   ... code under test requests server.url("/api/login") ...
//   EXPECT_EQ(server.requests("/api/login").size(), 1u);
//
// Routes match the exact path (without the query); a route path ending in "*" matches every
// path with that prefix. Unmatched requests get 404. Every request is recorded, matched or
// not. Handlers run on the server's threads; they must not block without bound.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavtest {

struct FormFile {
    std::string name;          // form field name
    std::string filename;      // empty for a plain field
    std::string content_type;  // as sent, may be empty
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;                               // without the query
    std::string target;                             // path and query as sent
    std::multimap<std::string, std::string> query;  // decoded URL query parameters
    std::multimap<std::string, std::string>
        form;                     // urlencoded body fields and plain multipart fields
    std::vector<FormFile> parts;  // every multipart part, by field name
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // as received; empty for multipart bodies (see parts)

    // First value of a header (name without case), query parameter or form field; "" if absent.
    std::string header(const std::string& name) const;
    std::string query_value(const std::string& key) const;
    std::string form_value(const std::string& key) const;
    bool has_query(const std::string& key) const { return query.count(key) > 0; }
    // The multipart part with this field name, or null.
    const FormFile* part(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    bool gzip = false;                   // send the body gzip-compressed
    std::chrono::milliseconds delay{0};  // wait before answering (cut short by stop)
    bool drop_connection = false;        // send the headers, then close mid-body
    bool cut_half_way = false;           // announce the body, send half, then close
    std::string redirect_to;             // sets Location (status 302 unless given)
    // Above 0: the body (its length announced) goes out in pieces of this many bytes, one a
    // second (cut short by stop), as from a server that answers without end in sight.
    size_t trickle_bytes_per_second = 0;

    static Reply Text(int status, std::string body);
    static Reply Json(int status, std::string body);
    static Reply Redirect(std::string location, int status = 302);
    static Reply Dropped();
};

class FakeHttpServer {
  public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    // Starts listening at once; throws std::runtime_error when it cannot within 5 seconds.
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/" — the form of the program's server base addresses.
    std::string base_url() const;
    // base_url without its "/" followed by `path` (which starts with "/").
    std::string url(const std::string& path) const;

    // A handler for one method ("GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"; "*" for
    // any) and path. A later route for the same method and path replaces the earlier one.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Canned replies for any method.
    void reply(const std::string& path, int status, const std::string& body,
               const std::string& content_type = "text/plain");
    void reply(const std::string& path, Reply reply);
    // A redirect from `path` to `location` (absolute or a path on this server).
    void redirect(const std::string& path, const std::string& location, int status = 302);
    // Removes every route.
    void clear_routes();

    // Requests received so far (all, or those of one path), in arrival order.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    size_t request_count() const;
    void clear_requests();
    // Waits until at least `count` requests have arrived; false after `timeout`.
    bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) const;

    // Stops listening and waits for running handlers (bounded: delays are cut short; a client
    // that keeps an idle connection open delays this by up to a second, so close clients
    // first). Called by the destructor; safe to call twice.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// cpp-httplib builds function-local statics (such as the request methods it accepts) at the
// first request one of its servers parses. The library is built without ThreadSanitizer, which
// therefore cannot see how a thread of a second server finds them built, and reports their
// contents as a race between the two servers' threads. Serving one request in a server of its
// own and joining it, before the first server of the process starts, builds them in an order
// it sees. The fake servers call this; it runs once per process.
void PrimeHttpLibrary();

}  // namespace tavtest

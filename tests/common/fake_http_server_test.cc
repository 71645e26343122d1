/*
 * Checks the local HTTP server by sending it real libcurl requests over the loopback address. Each
 * test starts its own server, sets up routes, sends requests through Fetch and then compares what
 * the client received. Several also look at what the server recorded, where order and count depend
 * on the requests being sent one after another.
 */
#include "tests/support/fake_http_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Transport and HTTP outcomes are kept apart: a 500 reply leaves code at CURLE_OK, while a dropped
// connection shows up in code.
struct Result {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers;
};

// Serves both body and headers. libcurl may deliver either in several pieces without a terminating
// zero, hence the append by length. Returning anything but the full size would make libcurl abort
// the transfer.
size_t Append(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// One request with libcurl; `setup` adds options.
Result Fetch(const std::string& url, const std::function<void(CURL*)>& setup = nullptr) {
    Result r;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.headers);
    // Set before `setup` runs, so a test can replace it with a shorter limit, as the delay test
    // does.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (setup) setup(h);
    r.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(h);
    return r;
}

TEST(FakeHttpServerTest, RoutesByMethodAndPathAndRecordsQueries) {
    tavtest::FakeHttpServer server;
    EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");
    server.on("GET", "/api/item", [](const tavtest::RecordedRequest& r) {
        return tavtest::Reply::Json(200, "{\"id\":\"" + r.query_value("id") + "\"}");
    });
    server.reply("/api/any", 201, "any");
    server.reply("/files/*", 200, "prefix");

    // Covers three forms of query: an escaped value that must arrive decoded as "a b", a plain
    // one, and a name without a value.
    Result get = Fetch(server.url("/api/item?id=a%20b&tavurinId=10007&flag"));
    EXPECT_EQ(get.code, CURLE_OK);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "{\"id\":\"a b\"}");
    EXPECT_NE(get.headers.find("application/json"), std::string::npos);

    // Setting POSTFIELDS turns the request into a POST, which the route for GET must not answer.
    EXPECT_EQ(Fetch(server.url("/api/item"),
                    [](CURL* h) { curl_easy_setopt(h, CURLOPT_POSTFIELDS, "x=1"); })
                  .status,
              404);  // GET-only route
    EXPECT_EQ(
        Fetch(server.url("/api/any"), [](CURL* h) { curl_easy_setopt(h, CURLOPT_POSTFIELDS, ""); })
            .status,
        201);
    // The star also covers further slashes, not just one path level.
    EXPECT_EQ(Fetch(server.url("/files/a/b.zip")).body, "prefix");
    EXPECT_EQ(Fetch(server.url("/nowhere")).status, 404);

    const auto all = server.requests();
    // Requests without a matching route are recorded too: two for /api/item and one each for
    // /api/any, /files/a/b.zip and /nowhere.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].method, "GET");
    EXPECT_EQ(all[0].path, "/api/item");
    EXPECT_EQ(all[0].query_value("tavurinId"), "10007");
    EXPECT_TRUE(all[0].has_query("flag"));
    EXPECT_EQ(all[1].method, "POST");
    EXPECT_EQ(server.requests("/nowhere").size(), 1u);
    server.clear_requests();
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(FakeHttpServerTest, RecordsHeadersFormsAndMultipartUploads) {
    tavtest::FakeHttpServer server;
    server.reply("/upload", 200, "ok");

    // No route exists for /login; the request is recorded all the same, so its reply is ignored.
    Fetch(server.url("/login"), [](CURL* h) {
        static curl_slist* headers = nullptr;
        headers = curl_slist_append(nullptr, "tav_key: ABCDEF0123");
        headers = curl_slist_append(headers, "tav_os: pc");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "userName=pupil%201&pwd=AB12&page=2");
    });
    // Declared outside the lambda because the transfer starts only after the lambda returns; the
    // form has to live until Fetch is done and is freed after that.
    curl_mime* mime = nullptr;
    Result up = Fetch(server.url("/upload"), [&](CURL* h) {
        mime = curl_mime_init(h);
        curl_mimepart* field = curl_mime_addpart(mime);
        curl_mime_name(field, "userId");
        curl_mime_data(field, "42", CURL_ZERO_TERMINATED);
        curl_mimepart* file = curl_mime_addpart(mime);
        curl_mime_name(file, "file");
        curl_mime_filename(file, "rec.mp3");
        curl_mime_type(file, "audio/mpeg");
        // The explicit size keeps the zero byte and what follows it. curl_mime_data copies the
        // bytes, so this local string may end with the lambda.
        const std::string bytes("ID3\0\xFF\xFB", 6);
        curl_mime_data(file, bytes.data(), bytes.size());
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    });
    curl_mime_free(mime);
    EXPECT_EQ(up.body, "ok");

    const auto login = server.requests("/login");
    ASSERT_EQ(login.size(), 1u);
    // Sent as "tav_key": header names are looked up without regard to case.
    EXPECT_EQ(login[0].header("TAV_KEY"), "ABCDEF0123");
    EXPECT_EQ(login[0].header("tav_os"), "pc");
    EXPECT_EQ(login[0].form_value("userName"), "pupil 1");
    EXPECT_EQ(login[0].form_value("page"), "2");
    // The raw body keeps its escapes, while form_value above returns the decoded text.
    EXPECT_EQ(login[0].body, "userName=pupil%201&pwd=AB12&page=2");

    const auto upload = server.requests("/upload");
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(upload[0].form_value("userId"), "42");
    const tavtest::FormFile* file = upload[0].part("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "rec.mp3");
    EXPECT_EQ(file->content_type, "audio/mpeg");
    EXPECT_EQ(file->content, std::string("ID3\0\xFF\xFB", 6));
}

TEST(FakeHttpServerTest, GzipRepliesAreCompressedOnTheWire) {
    tavtest::FakeHttpServer server;
    tavtest::Reply reply = tavtest::Reply::Json(200, std::string(2000, 'a'));
    reply.gzip = true;
    server.reply("/gz", reply);

    // With ACCEPT_ENCODING set, libcurl decodes the reply itself; the second request leaves it out
    // and so sees the bytes as sent.
    Result decoded =
        Fetch(server.url("/gz"), [](CURL* h) { curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); });
    EXPECT_EQ(decoded.body, std::string(2000, 'a'));
    Result raw = Fetch(server.url("/gz"));
    // Guards the two index reads that follow.
    ASSERT_GE(raw.body.size(), 2u);
    // 0x1F 0x8B opens a gzip stream. This client did not offer gzip, so the flag on the reply
    // alone decides about compression.
    EXPECT_EQ(static_cast<unsigned char>(raw.body[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(raw.body[1]), 0x8B);
    EXPECT_LT(raw.body.size(), 200u);
    EXPECT_NE(raw.headers.find("Content-Encoding: gzip"), std::string::npos);

    // Without gzip asked for, replies go out as they are even when the client accepts gzip.
    server.reply("/plain", 200, std::string(2000, 'b'), "application/json");
    Result plain = Fetch(server.url("/plain"),
                         [](CURL* h) { curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip"); });
    EXPECT_EQ(plain.headers.find("Content-Encoding"), std::string::npos);
    EXPECT_EQ(plain.body, std::string(2000, 'b'));
}

TEST(FakeHttpServerTest, RedirectsFailuresAndDelays) {
    tavtest::FakeHttpServer server;
    server.reply("/final", 200, "landed");
    server.redirect("/moved", "/final");
    server.reply("/error", 500, "boom");
    server.reply("/drop", tavtest::Reply::Dropped());
    tavtest::Reply slow = tavtest::Reply::Text(200, "late");
    // Far longer than the waits in this test, so a server that sat out the delay would be
    // noticeable.
    slow.delay = 30s;  // cut short when the server stops
    server.reply("/slow", slow);

    Result followed = Fetch(server.url("/moved"),
                            [](CURL* h) { curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L); });
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "landed");
    // Without FOLLOWLOCATION libcurl hands back the redirect itself.
    Result notFollowed = Fetch(server.url("/moved"));
    EXPECT_EQ(notFollowed.status, 302);
    EXPECT_NE(notFollowed.headers.find("Location: /final"), std::string::npos);

    Result error = Fetch(server.url("/error"));
    EXPECT_EQ(error.code, CURLE_OK);
    EXPECT_EQ(error.status, 500);
    EXPECT_EQ(error.body, "boom");

    EXPECT_NE(Fetch(server.url("/drop")).code, CURLE_OK);

    Result timedOut =
        Fetch(server.url("/slow"), [](CURL* h) { curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 200L); });
    EXPECT_EQ(timedOut.code, CURLE_OPERATION_TIMEDOUT);
    // Six requests so far: /moved, the /final it led to, /moved again, /error, /drop and /slow.
    // The slow one counts already, so a request is recorded before its delayed reply goes out.
    EXPECT_TRUE(server.wait_for_requests(6, 5s));
    EXPECT_FALSE(server.wait_for_requests(7, 1ms));

    server.stop();  // does not wait out the 30-second delay
    // Stopping a second time must do no harm.
    server.stop();
    EXPECT_NE(Fetch(server.url("/final")).code, CURLE_OK);
}

TEST(FakeHttpServerTest, HandlerExceptionsBecome500AndRoutesCanBeReplaced) {
    tavtest::FakeHttpServer server;
    // An exception that left the server's handler unhandled would end the whole test program; the
    // client must get a reply instead.
    server.on("*", "/x", [](const tavtest::RecordedRequest&) -> tavtest::Reply {
        throw std::runtime_error("bad");
    });
    EXPECT_EQ(Fetch(server.url("/x")).status, 500);
    // A second registration for the path takes the place of the throwing handler.
    server.reply("/x", 200, "replaced");
    EXPECT_EQ(Fetch(server.url("/x")).body, "replaced");
    server.clear_routes();
    EXPECT_EQ(Fetch(server.url("/x")).status, 404);
}

}  // namespace

// The exchange of the request base: product id and debug parameters, headers, time-outs,
// reply conversion, plain fetches, the handle pool, gzip, redirects, trust and logging.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/des_cipher.h"
#include "common/log_helper.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/httpclient/httpclient_support.h"
#include "tests/httpclient/httpclient_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/silent_close_server.h"

namespace {

using httptest::HttpClientTest;
using tavtest::Reply;

// A request of a fixed address, GET or POST, with an optional body.
class FixedRequest : public httpclient_abstract {
  public:
    FixedRequest(std::string url, bool plain = false, int connect = 6, int total = 20)
        : httpclient_abstract(url, connect, total, plain) {}
    std::string body;
    std::string getPostData() override { return body; }
};

using tavtest::LogCapture;

TEST_F(HttpClientTest, GetAddsTheProductIdOnceAndDebugFirst) {
    api().json("/p", R"({"code":0})");
    struct Case {
        std::string path;
        bool debug;
        std::string expectedTarget;
    } cases[] = {
        {"/p", false, "/p?tavurinId=10007"},
        {"/p?a=1", false, "/p?a=1&tavurinId=10007"},
        {"/p?a=1&tavurinId=10007", false, "/p?a=1&tavurinId=10007"},
        {"/p?tavurinId=10007", false, "/p?tavurinId=10007"},
        {"/p", true, "/p?debug=true&tavurinId=10007"},
    };
    for (const Case& c : cases) {
        runner().SetDebugMode(c.debug);
        FixedRequest request(api().url(c.path));
        ASSERT_TRUE(request.doRequest()) << c.path;
        EXPECT_EQ(Last("/p").target, c.expectedTarget);
        EXPECT_EQ(request.getResult(), R"({"code":0})");
    }
    // A POST gains only the debug parameter.
    FixedRequest post(api().url("/p"));
    ASSERT_TRUE(post.doPost());
    EXPECT_EQ(Last("/p").target, "/p?debug=true");
    ExpectNoProblems();
}

TEST_F(HttpClientTest, TimeOutsDefaultWhenNotPositive) {
    FixedRequest a("x", false, 0, -5), b("x", false, 2, 4);
    EXPECT_EQ(a.connectTimeoutSeconds(), 6);
    EXPECT_EQ(a.totalTimeoutSeconds(), 20);
    EXPECT_EQ(b.connectTimeoutSeconds(), 2);
    EXPECT_EQ(b.totalTimeoutSeconds(), 4);
}

TEST_F(HttpClientTest, SignatureHeadersCarryServerTimeAndAFreshSerial) {
    api().json("/p", "{}");
    runner().SetServerTime(1700000123);
    FixedRequest first(api().url("/p")), second(api().url("/p"));
    ASSERT_TRUE(first.doRequest());
    ASSERT_TRUE(second.doPost());
    auto requests = api().server().requests("/p");
    ASSERT_EQ(requests.size(), 2u);
    const std::string k1 = DesCipher::DecryptFromHex(requests[0].header("tav_key"));
    const std::string k2 = DesCipher::DecryptFromHex(requests[1].header("tav_key"));
    EXPECT_EQ(k1.substr(0, k1.find('@')), "1700000123000");
    EXPECT_NE(k1, k2);  // same second, different serial
    EXPECT_EQ(requests[1].header("tav_os"), "pc");
    ExpectNoProblems();
}

TEST_F(HttpClientTest, ReplyIsConvertedToTheCodePageButPlainFetchKeepsBytes) {
    const std::string utf8 = "{\"name\":\"\xE4\xB8\xAD\"}";  // 中
    api().reply("/static.xml", Reply::Text(200, utf8), tavtest::FakeTavApi::kNoHeaders);
    api().json("/api", utf8);
    FixedRequest plain(api().url("/static.xml"), true), normal(api().url("/api"));
    ASSERT_TRUE(plain.doRequest());
    ASSERT_TRUE(normal.doRequest());
    EXPECT_EQ(plain.getResult(), utf8);
    EXPECT_EQ(normal.getResult(), "{\"name\":\"\xD6\xD0\"}");  // GBK
    const auto r = Last("/static.xml");
    EXPECT_EQ(r.header("Referer"), "http://www.example.test/");
    EXPECT_EQ(r.header("tav_key"), "");
    ExpectNoProblems();
}

// A reply in GBK (error texts of some servers) is read as the text the server meant, both as
// the reply text and as the JSON strings the request classes take out of it, where it used to
// come out as "???????"; UTF-8 replies stay as they were, whatever their label says.
TEST_F(HttpClientTest, GbkRepliesReadAsTheTextTheServerMeant) {
    struct Probe : FixedRequest {
        using FixedRequest::FixedRequest;
        std::string Msg() { return httpclient::GetString(replyJson(), "msg"); }
    };
    const std::string gbk = "\xD3\xC3\xBB\xA7\xC3\xFB\xB4\xED\xCE\xF3";  // 用户名错误 in GBK
    const std::string utf8 =
        "\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\xE9\x94\x99\xE8\xAF\xAF";  // 用户名错误
    struct Case {
        const char* what;
        std::string contentType;
        std::string msg;  // as the server wrote it
    };
    const Case cases[] = {
        {"labelled GBK", "application/json;charset=GBK", gbk},
        {"labelled gb2312 in quotes", "text/html; Charset=\"gb2312\"", gbk},
        {"labelled GB18030", "application/json; charset=GB18030", gbk},
        {"unlabelled GBK", "application/json", gbk},
        {"GBK labelled UTF-8", "application/json;charset=UTF-8", gbk},
        {"UTF-8", "application/json;charset=UTF-8", utf8},
        {"UTF-8 unlabelled", "text/plain", utf8},
        // Servers that label every text ISO-8859-1 and write UTF-8.
        {"UTF-8 labelled ISO-8859-1", "text/html;charset=ISO-8859-1", utf8},
    };
    for (const Case& c : cases) {
        Reply reply = Reply::Json(200, "{\"code\":1,\"msg\":\"" + c.msg + "\"}");
        reply.content_type = c.contentType;
        api().reply("/login", reply);
        Probe request(api().url("/login"));
        ASSERT_TRUE(request.doPost()) << c.what;
        EXPECT_EQ(request.getResult(), "{\"code\":1,\"msg\":\"" + gbk + "\"}") << c.what;
        EXPECT_EQ(request.Msg(), gbk) << c.what;
    }
    // What the code page lacks stays a question mark; bytes that are no text of either page
    // do not stop the rest.
    Reply odd = Reply::Json(200, "{\"msg\":\"a\xFF\xFF" + gbk + "\"}");
    odd.content_type = "application/json;charset=gbk";
    api().reply("/odd", odd);
    Probe request(api().url("/odd"));
    ASSERT_TRUE(request.doPost());
    EXPECT_EQ(request.Msg().substr(0, 1), "a");
    EXPECT_NE(request.Msg().find(gbk), std::string::npos) << request.Msg();
    ExpectNoProblems();
}

// The conversion into the code page ends at a zero: a reply whose text holds one (a zero byte,
// or a JSON string with a \u0000 escape) is not read cut short as if whole. The first fails
// as a reply that cannot be read, the second's JSON cannot be read; a file's bytes pass.
TEST_F(HttpClientTest, RepliesHoldingAZeroAreNeverReadCutShort) {
    struct Probe : FixedRequest {
        using FixedRequest::FixedRequest;
        bool Readable() { return !replyJson().HasParseError(); }
    };
    api().reply("/zero-byte",
                Reply::Json(200, std::string("{\"code\":1,\"msg\":\"nul\0esc\"}", 26)));
    Probe raw(api().url("/zero-byte"));
    EXPECT_FALSE(raw.doPost());
    EXPECT_EQ(raw.getResult(), "");
    api().json("/zero-escape", R"({"code":1,"msg":"nul\u0000esc"})");
    Probe escaped(api().url("/zero-escape"));
    ASSERT_TRUE(escaped.doPost());
    EXPECT_FALSE(escaped.Readable());
    api().reply("/file.bin", Reply::Text(200, std::string("a\0b", 3)));
    FixedRequest file(api().url("/file.bin"), true);
    ASSERT_TRUE(file.doRequest());
    EXPECT_EQ(file.getResult(), std::string("a\0b", 3));
    ExpectNoProblems();
}

TEST_F(HttpClientTest, ErrorPagesAreRepliesAndTransferFailuresAreNot) {
    api().reply("/missing", Reply::Text(404, "<html>not here</html>"));
    api().reply("/slow", [] {
        Reply r = Reply::Json(200, "{}");
        r.delay = std::chrono::milliseconds(3000);
        return r;
    }());
    api().reply("/gz", [] {
        Reply r = Reply::Json(200, R"({"code":0,"data":"zipped"})");
        r.gzip = true;
        return r;
    }());
    api().server().redirect("/loop", "/loop");
    api().server().redirect("/hop", "/gz?tavurinId=10007");

    FixedRequest page(api().url("/missing"));
    EXPECT_TRUE(page.doRequest());
    EXPECT_EQ(page.getResult(), "<html>not here</html>");

    FixedRequest gz(api().url("/gz"));
    EXPECT_TRUE(gz.doRequest());
    EXPECT_EQ(gz.getResult(), R"({"code":0,"data":"zipped"})");
    EXPECT_EQ(Last("/gz").header("Accept-Encoding"), "gzip");

    FixedRequest hop(api().url("/hop"));
    EXPECT_TRUE(hop.doRequest());
    EXPECT_EQ(hop.getResult(), R"({"code":0,"data":"zipped"})");

    FixedRequest loop(api().url("/loop"));
    EXPECT_FALSE(loop.doRequest());
    EXPECT_EQ(loop.getResult(), "");
    EXPECT_EQ(api().server().requests("/loop").size(), 11u);  // the first and 10 redirects

    FixedRequest slow(api().url("/slow"), false, 1, 1);
    EXPECT_FALSE(slow.doRequest());
    EXPECT_EQ(slow.getResult(), "");

    FixedRequest refused("http://127.0.0.1:1/nothing");  // trusted? no: refused before sending
    EXPECT_FALSE(refused.doRequest());
}

TEST_F(HttpClientTest, SecretsGoOnlyToConfiguredOrigins) {
    api().json("/p", "{}");
    runner().SetServerBaseUrl("https://gate.example.test/");
    runner().SetWebBaseUrl("https://web.example.test/");
    struct Case {
        std::string url;
        bool trusted;
    } cases[] = {
        {"https://gate.example.test/tavGate/x?a=1", true},
        {"https://GATE.example.test:443/y", true},
        {"http://gate.example.test/y", false},
        {"https://gate.example.test.evil.test/y", false},
        {"https://gate.example.test@evil.test/y", false},
        {"https://evil.test/?https://gate.example.test/", false},
        {base() + "x", true},  // the configured activity and study-log test server
        {"ftp://gate.example.test/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(httpclient::IsTrustedAddress(c.url), c.trusted) << c.url;

    // A redirect of a signed request to an origin outside the list is not followed.
    api().server().redirect("/away",
                            "http://localhost:" + std::to_string(api().server().port()) + "/p");
    FixedRequest away(api().url("/away"));
    EXPECT_FALSE(away.doRequest());
    EXPECT_TRUE(api().server().requests("/p").empty());
}

TEST_F(HttpClientTest, LogLinesNameTheAddressWithoutItsQuery) {
    LogCapture log;
    api().server().redirect("/loop", "/loop");
    FixedRequest loop(api().url("/loop?tavAccessToken=SECRET-TOKEN&pwd=SECRETPWD"));
    EXPECT_FALSE(loop.doRequest());
    const std::string text = log.text();
    EXPECT_NE(text.find("httpclient_abstract get failed :47"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
}

// A server that closes a kept-alive connection without answering sees a POST once: libcurl
// would send it again on a new connection, and the server may have acted on the first.
TEST_F(HttpClientTest, APostIsNeverSentTwiceWhenTheServerClosesSilently) {
    tavtest::SilentCloseServer server;
    tavtest::ScopedEnv trusted("TAV_EXAM_RESULT_URL", server.base_url());
    FixedRequest first(server.base_url() + "a");
    ASSERT_TRUE(first.doRequest());  // leaves a kept-alive connection in the handle's cache
    FixedRequest submit(server.base_url() + "submit"), dropped(server.base_url() + "drop");
    submit.body = dropped.body = "score=9";
    EXPECT_TRUE(submit.doPost());
    EXPECT_FALSE(dropped.doPost());
    const std::vector<std::string> seen = server.requests();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "POST /submit"), 1)
        << ::testing::PrintToString(seen);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "POST /drop"), 1)
        << ::testing::PrintToString(seen);
}

TEST_F(HttpClientTest, AFifthRequestWaitsBoundedForAHandle) {
    api().json("/p", "{}");
    std::vector<CURL*> held;
    for (int i = 0; i < 4; ++i) {
        CURL* handle = runner().AcquireCurlHandle();
        ASSERT_NE(handle, nullptr);
        held.push_back(handle);
    }
    httpclient_abstract::SetHandleWaitMs(50);
    FixedRequest starved(api().url("/p"));
    EXPECT_FALSE(starved.doRequest());
    EXPECT_TRUE(api().server().requests("/p").empty());

    // A handle given back while the request waits lets it through.
    httpclient_abstract::SetHandleWaitMs(5000);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runner().ReleaseCurlHandle(held.back());
    });
    FixedRequest patient(api().url("/p"));
    EXPECT_TRUE(patient.doRequest());
    release.join();
    held.pop_back();
    for (CURL* handle : held) runner().ReleaseCurlHandle(handle);
}

TEST(HttpClientSupport, ValuesAreEscapedWithoutTouchingExistingEscapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc-_.~!*'()09", "abc-_.~!*'()09"},
        {"a&b=c", "a%26b=c"},
        {"a b+c#d", "a%20b%2Bc%23d"},
        {"%5B1%5D", "%5B1%5D"},
        {"100%", "100%25"},
        {"%zz", "%25zz"},
        {"\xD6\xD0", "%D6%D0"},
        {"http://h/p?x=1", "http://h/p?x=1"},
        {"{\"a\":1}", "%7B%22a%22:1%7D"},
        {"line\nbreak", "line%0Abreak"},
    };
    for (const Case& c : cases) EXPECT_EQ(httpclient::EscapeValue(c.in), c.out) << c.in;
}

TEST(HttpClientSupport, NumbersAreWrittenAsAStreamWritesThem) {
    EXPECT_EQ(httpclient::StreamNumber(85.5), "85.5");
    EXPECT_EQ(httpclient::StreamNumber(100), "100");
    EXPECT_EQ(httpclient::StreamNumber(200.0 / 3.0), "66.6667");
    EXPECT_EQ(httpclient::StreamNumber(static_cast<float>(87.3)), "87.3");
    EXPECT_EQ(httpclient::StreamNumber(1234567.0), "1.23457e+06");
}

}  // namespace

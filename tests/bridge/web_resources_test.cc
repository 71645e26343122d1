#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/browser/fake/fake_platform.h"
#include "tavurin/bridge/byte_range.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tavurin/bridge/tav_scheme.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;
using tav::bridge::ByteRange;

// Repeats the alphabet, so a slice taken at a wrong offset shows up as different letters: offset
// 100 is 'w' (100 % 26 = 22), offset 101 is 'x'. Only a shift by a multiple of 26 would go unseen.
std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// A program folder with the front end, media, and files that must never be served.
class WebResourcesTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        home().write("web/index.html", "<html>index</html>");
        home().write("web/a b.html", "<html>blank</html>");
        home().write("web/page", "<!DOCTYPE html><html><body>no extension</body></html>");
        // x.tpl and X.TPL must be two files, so these tests need a file system that tells upper
        // from lower case.
        home().write("web/x.tpl", "template source");
        home().write("web/X.TPL", "upper case template");
        // What these two templates contain plays no part in the answers: the render function below
        // goes by the end of the file name.
        home().write("web/empty.tpl", "");
        home().write("web/bad.tpl", "");
        home().write("web/sub/app.js", "var a;");
        media = Bytes(5000);
        home().write("film_wav_dl/song.mp3", media);
        home().write("unit_zip_dl/7/list.xml", "<list/>");
        // A picture without extension: its content names its type.
        home().write(
            "activity_img_dl/42",
            std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29));
        // Apart from log_config.ini, the files from here to secret.txt hold the word that the test
        // of unreachable paths searches for in each body.
        home().write("sys.db", "secret");
        home().write("log_config.ini", "[tavurin]");
        home().write("temp/cache.db", "secret");
        home().write("temp/tavclient.exe.log", "secret");
        home().write("secret.txt", "secret");
        // The link's own path lies in a served folder while its target lies outside. The target
        // exists, so a refusal cannot come from a dangling link.
        std::filesystem::create_symlink(home().path() / "secret.txt",
                                        home().path() / "web/link.txt");

        tav::bridge::WebAppServing serving;
        serving.root = home().dir();
        // Records the call before it decides the outcome, so a page that throws or comes back
        // empty is counted too.
        serving.render = [this](const std::string& file, const std::string& query) -> std::string {
            renders.push_back(file + "?" + query);
            if (file.ends_with("bad.tpl")) throw std::runtime_error("no such page class");
            if (file.ends_with("empty.tpl")) return "";
            return "<html>rendered " + query + "</html>";
        };
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // without the scheme.
        ASSERT_TRUE(WebAppSchemeHandlerFactory::Register(serving));
        ResourceManagerSetup setup;
        setup.serving = serving;
        SetupResourceManager(&fake.GetResourceManager(), setup);  // posts itself to the IO thread
        browser =
            fake.CreateBrowser(std::make_shared<BrowserClient>(), "http://webapps/web/index.html");
        // Runs what is queued, including the setup posted to the IO thread, so a test starts with
        // it done.
        fake.RunUntilIdle();
    }

    // An empty range sends no Range header at all, which is not the same as sending an empty one.
    LoadedResource Get(const std::string& url, const std::string& range = "") {
        HeaderMap headers;
        if (!range.empty()) headers.emplace("Range", range);
        return browser->main_frame()->Fetch(url, headers);
    }
    static std::string Header(const LoadedResource& r, const std::string& name) {
        auto it = r.response.headers.find(name);
        return it == r.response.headers.end() ? "<none>" : it->second;
    }

    FakePlatform fake;
    // Declared after the platform, so it is released before it.
    FakeBrowserPtr browser;
    std::string media;
    // One entry per render call: the file's full path, a question mark, then the query.
    std::vector<std::string> renders;
};

TEST_F(WebResourcesTest, FilesAreServedUnderBothAddresses) {
    struct Case {
        const char* url;
        const char* mime;
        // Null where the body is not compared: the picture holds zero bytes, at which a C string
        // would end.
        const char* body;
    };
    // Besides plain files, the cases cover a decoded %20, a query and fragment that are cut off,
    // doubled slashes, and a query whose dot (x=1.5) must not be taken for a file extension.
    const Case cases[] = {
        {"http://webapps/web/index.html", "text/html", "<html>index</html>"},
        {"tavapp://webapps/web/index.html", "text/html", "<html>index</html>"},
        {"tavapp://webapps/web/a%20b.html", "text/html", "<html>blank</html>"},
        {"http://webapps/web/sub/app.js?v=2#x", "text/javascript", "var a;"},
        {"tavapp://webapps/web/page?x=1.5", "text/html",
         "<!DOCTYPE html><html><body>no extension</body></html>"},
        {"tavapp://webapps/web/X.TPL", "text/html", "upper case template"},  // only ".tpl" renders
        {"http://webapps/unit_zip_dl/7/list.xml", "text/xml", "<list/>"},
        {"tavapp://webapps//web//index.html", "text/html", "<html>index</html>"},
        {"http://webapps/activity_img_dl/42", "image/png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        LoadedResource r = Get(c.url);
        // Leaves the whole test, not just this case; the trace names the address it stopped at.
        ASSERT_TRUE(r.handled);
        EXPECT_EQ(r.response.status, 200);
        EXPECT_EQ(r.response.mime_type, c.mime);
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
        EXPECT_EQ(r.response_length, static_cast<int64_t>(r.body.size()));
    }
    // Shows that X.TPL was read as a plain file and not rendered to the same text.
    EXPECT_TRUE(renders.empty());
}

TEST_F(WebResourcesTest, NothingOutsideTheServedFoldersIsReachable) {
    // Several of these lead to files that do exist: /web/sub/../../sys.db climbs from web/sub back
    // to the program folder, where sys.db lies. The climbs are also spelled with percent signs in
    // both letter cases, with an encoded slash and with a backslash. The rest try a link, a zero
    // byte, a folder and a folder name in the wrong case.
    const char* const paths[] = {
        "/",
        "/web",
        "/sys.db",
        "/log_config.ini",
        "/secret.txt",
        "/web/../sys.db",
        "/web/%2e%2e/sys.db",
        "/web/%2E%2E%2Fsys.db",
        "/web/..%5csys.db",
        "/%2e%2e/etc/passwd",
        "/web/sub/../../sys.db",
        "/temp/cache.db",
        "/temp/tavclient.exe.log",
        "/web/link.txt",
        "/web/missing.html",
        "/web/index.html%00.png",
        "/Web/index.html",
        "/web/sub",
    };
    for (const char* path : paths) {
        for (const char* prefix : {"http://webapps", "tavapp://webapps"}) {
            std::string url = std::string(prefix) + path;
            SCOPED_TRACE(url);
            LoadedResource r = Get(url);
            EXPECT_FALSE(r.handled);
            // Checked apart from the flag, so content that came along with an unhandled answer
            // would still fail.
            EXPECT_EQ(r.body.find("secret"), std::string::npos);
        }
    }
    // The path is one that is served under webapps, so the host alone causes the refusal.
    EXPECT_FALSE(Get("http://otherhost/web/index.html").handled);
    EXPECT_FALSE(Get("tavapp://otherhost/web/index.html").handled);
}

TEST_F(WebResourcesTest, TemplatesRenderWithTheirQuery) {
    LoadedResource r = Get("tavapp://webapps/web/x.tpl?unitId=7&unitType=1");
    ASSERT_TRUE(r.handled);
    EXPECT_EQ(r.response.status, 200);
    EXPECT_EQ(r.response.mime_type, "text/html");
    // The query reaches the render function as written, without its question mark.
    EXPECT_EQ(r.body, "<html>rendered unitId=7&unitType=1</html>");
    EXPECT_EQ(Get("http://webapps/web/x.tpl?unitId=3").body, "<html>rendered unitId=3</html>");
    // Must be fatal, since the next line indexes the list.
    ASSERT_EQ(renders.size(), 2u);
    EXPECT_EQ(renders[0], home().dir() + "web/x.tpl?unitId=7&unitType=1");

    // An empty page: the scheme answers it empty, the http provider declines it.
    LoadedResource empty = Get("tavapp://webapps/web/empty.tpl");
    EXPECT_TRUE(empty.handled);
    EXPECT_EQ(empty.response.status, 200);
    EXPECT_EQ(empty.body, "");
    EXPECT_FALSE(Get("http://webapps/web/empty.tpl").handled);

    // A failing page gets an error page and the IO thread goes on serving.
    for (const char* url : {"tavapp://webapps/web/bad.tpl", "http://webapps/web/bad.tpl"}) {
        LoadedResource bad = Get(url);
        ASSERT_TRUE(bad.handled);
        // The exception thrown by the render function arrives as a status on both routes, not as
        // an unhandled request.
        EXPECT_EQ(bad.response.status, 500);
        EXPECT_EQ(bad.response.mime_type, "text/html");
        EXPECT_FALSE(bad.body.empty());
    }
    EXPECT_EQ(Get("tavapp://webapps/web/index.html").response.status, 200);
}

TEST_F(WebResourcesTest, MediaAnswersByteRanges) {
    struct Case {
        const char* range;
        int status;
        const char* content_range;
        // Offset and length of the expected slice of media; 0 and 0 for a refused range, which
        // gives an empty body and a Content-Length of 0.
        std::size_t first;
        std::size_t length;
    };
    // Both ends of a range count, so 100-200 is 101 bytes, and the unit may be left out. An end
    // past the file is cut to 4999, and a suffix counts from the end: -500 starts at 5000 - 500 =
    // 4500, while -9000 takes the whole file. A start at 5000, a reversed range, a list, a suffix
    // of zero, text that is no number and a number too large for 64 bits all give 416.
    const Case cases[] = {
        {"", 200, "<none>", 0, 5000},
        {"bytes=0-1023", 206, "bytes 0-1023/5000", 0, 1024},
        {"bytes=100-", 206, "bytes 100-4999/5000", 100, 4900},
        {"bytes=0-0", 206, "bytes 0-0/5000", 0, 1},
        {"bytes=-500", 206, "bytes 4500-4999/5000", 4500, 500},
        {"bytes=-9000", 206, "bytes 0-4999/5000", 0, 5000},
        {"bytes=4000-9999", 206, "bytes 4000-4999/5000", 4000, 1000},
        {"100-200", 206, "bytes 100-200/5000", 100, 101},
        {"bytes=4999-4999", 206, "bytes 4999-4999/5000", 4999, 1},
        {"bytes=5000-", 416, "bytes */5000", 0, 0},
        {"bytes=500-100", 416, "bytes */5000", 0, 0},
        {"bytes=0-1,5-6", 416, "bytes */5000", 0, 0},
        {"bytes=-0", 416, "bytes */5000", 0, 0},
        {"bytes=abc", 416, "bytes */5000", 0, 0},
        {"bytes=1x-2", 416, "bytes */5000", 0, 0},
        {"bytes=99999999999999999999-", 416, "bytes */5000", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        LoadedResource r = Get("tavapp://webapps/film_wav_dl/song.mp3", c.range);
        ASSERT_TRUE(r.handled);
        EXPECT_EQ(r.response.status, c.status);
        EXPECT_EQ(r.response.mime_type, "audio/mpeg");
        // Expected on every answer for the file, the 416 ones included.
        EXPECT_EQ(Header(r, "Accept-Ranges"), "bytes");
        EXPECT_EQ(Header(r, "Content-Range"), c.content_range);
        EXPECT_EQ(Header(r, "Content-Length"), std::to_string(c.length));
        EXPECT_EQ(r.body, media.substr(c.first, c.length));
    }
    // A Range header on a page, or any file under http://webapps/, is ignored.
    LoadedResource page = Get("tavapp://webapps/web/index.html", "bytes=0-1");
    EXPECT_EQ(page.response.status, 200);
    EXPECT_EQ(page.body, "<html>index</html>");
    LoadedResource whole = Get("http://webapps/film_wav_dl/song.mp3", "bytes=0-1");
    EXPECT_EQ(whole.response.status, 200);
    EXPECT_EQ(whole.body, media);
}

TEST(ByteRangeTest, EmptyFileHasNoSatisfiableRange) {
    // Even offset 0 lies past the end of a file with no bytes.
    EXPECT_EQ(tav::bridge::ParseByteRange("bytes=0-", 0).kind, ByteRange::Kind::kUnsatisfiable);
    // A blank header counts as no range, not as a bad one.
    EXPECT_EQ(tav::bridge::ParseByteRange("  ", 10).kind, ByteRange::Kind::kNone);
    // The unit's letter case and the spaces around the numbers do not matter; bytes 2 and 3 make a
    // length of 2.
    auto r = tav::bridge::ParseByteRange("Bytes= 2 - 3 ", 10);
    EXPECT_EQ(r.kind, ByteRange::Kind::kSatisfiable);
    EXPECT_EQ(r.length(), 2);
}

TEST(LoginUrlFilterTest, OnlyTheLoginSitesCallbackStoresTokens) {
    struct Case {
        const char* url;
        const char* token;
        int user_type;
    };
    // The token is kept percent-encoded, an unreadable userType is passed over for a later one,
    // and the host's letter case is ignored. Nothing is stored when appToken is missing, or when
    // the scheme, port, host or path differs, even if the right address stands inside another
    // one's query.
    const Case cases[] = {
        {"https://h5.example.com/tavGate/page/cphome/"
         "halvernH5Login4Pc?code=1&appToken=a%2Bb&userType=3",
         "a%2Bb", 3},
        {"https://h5.example.com/tavGate/page/cphome/"
         "halvernH5Login4Pc?Token=x&userType=zz&userType=4&appToken=t",
         "t", 4},
        {"https://H5.EXAMPLE.COM/tavGate/page/cphome/halvernH5Login4Pc?code=1&appToken=k", "k",
         -100},
        {"https://h5.example.com/tavGate/page/cphome/halvernH5Login4Pc?appId=a&userType=3", "",
         -100},
        {"https://h5.example.com/other?code=1&appToken=a&userType=3", "", -100},
        {"https://h5.example.com.evil.net/tavGate/page/cphome/halvernH5Login4Pc?code=1&appToken=a",
         "", -100},
        {"http://h5.example.com/tavGate/page/cphome/halvernH5Login4Pc?code=1&appToken=a", "", -100},
        {"https://h5.example.com:444/tavGate/page/cphome/halvernH5Login4Pc?code=1&appToken=a", "",
         -100},
        {"https://evil.net/?https://h5.example.com/tavGate/page/cphome/"
         "halvernH5Login4Pc?code=1&appToken=a",
         "", -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string token;
        // Start values that no accepted case stores, so a value left alone can be told from a
        // stored one.
        int user_type = -100;
        int cur_type = 0;
        LoginUrlFilter filter(
            "https://h5.example.com",
            H5LoginSink{[&](const std::string& t) { token = t; }, [&](int t) { user_type = t; },
                        [&](int t) { cur_type = t; }});
        // The filter hands the address back unchanged, whether or not it stored anything.
        EXPECT_EQ(filter(c.url), c.url);
        EXPECT_EQ(token, c.token);
        EXPECT_EQ(user_type, c.user_type);
        // The third value becomes -1 exactly when a user type was stored; a token without a
        // userType leaves it at 0.
        EXPECT_EQ(cur_type, c.user_type == -100 ? 0 : -1);
    }
}

TEST(MimeTypeForUrlTest, ExtensionOfThePathOnly) {
    // The .mp3 at the end belongs to the query, so the path's .mp4 decides.
    EXPECT_EQ(tav::bridge::GetMimeTypeForUrl("tavapp://webapps/web/a.mp4?t=1.mp3"), "video/mp4");
    EXPECT_EQ(tav::bridge::GetMimeTypeForUrl("tavapp://webapps/web/page?x=1.5"), "text/html");
    // The dot is in a folder's name; the last part of the path has no extension and falls back to
    // text/html.
    EXPECT_EQ(tav::bridge::GetMimeTypeForUrl("tavapp://webapps/web.v2/page"), "text/html");
    // A question mark after the # belongs to the fragment, so the cut comes at the #.
    EXPECT_EQ(tav::bridge::StripQueryAndFragment("a#b?c"), "a");
}

}  // namespace

// The load-error page: base64 parameters decoded into the three variables.
#include "pages/load_error_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/page_harness.h"

namespace {

// The load-error page takes failedUrl and errorText as base64 and errorCode as plain text, and
// hands them to the template as FAILED_URL, ERROR_TEXT and ERROR_CODE. The decoder is tested alone
// first, then whole pages are rendered through the harness from a query string. For difficult
// input the Base64 helper builds the query, and the finished HTML is compared with a page rendered
// without parameters.
TEST(DecodeBase64TextTest, DecodesUpToTheFirstForeignCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"aHR0cDovL2EuYi9j", "http://a.b/c"},
        {"aHR0cDovL2EuYi8", "http://a.b/"},  // padding dropped by the query splitter
        {"aHR0cDovL2EuYi8=", "http://a.b/"},
        {"YWJj!ZGVm", "abc"},                      // the rest after "!" is lost
        {"YQBi", "a"},                             // text ends at a zero byte
        {"5Lit5paH", "\xe4\xb8\xad\xe6\x96\x87"},  // bytes exactly as encoded
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(tavpages::DecodeBase64Text(in), out) << in;
}

class LoadErrorPageTest : public tavtest::PageHarness {};

TEST_F(LoadErrorPageTest, BothTemplatesGetTheSameThreeVariables) {
    const std::string tpl =
        "<h2><TMPL_VAR FAILED_URL ESCAPE=HTML></h2><p><TMPL_VAR ERROR_CODE>: "
        "<TMPL_VAR ERROR_TEXT ESCAPE=HTML></p>";
    WriteTemplate("load_error.tpl", tpl);
    WriteTemplate("load_error_sso.tpl", tpl);
    const std::string query =
        "failedUrl=aHR0cDovL2EuYi8/cT08Yj4&errorCode=-105x&errorText=TkFNRV9OT1RfUkVTT0xWRUQ";
    for (const char* name : {"load_error.tpl", "load_error_sso.tpl"}) {
        const tavtest::RenderedPage page = Render(name, query);
        // The brackets of the address are already percent-encoded in the variable, so ESCAPE=HTML
        // finds nothing left to change.
        EXPECT_EQ(page.html, "<h2>http://a.b/?q=%3Cb%3E</h2><p>-105x: NAME_NOT_RESOLVED</p>")
            << name;
    }
}

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast matters for bytes above 0x7F, which a signed char would extend into the upper
        // bits of n.
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        for (size_t k = 0; k < 4; ++k)
            out += i + k <= bytes.size() ? kAlphabet[(n >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Failed addresses and codes as they come from the outside, in the places an error page puts
// them (a link, a script string, text). The page keeps its own structure: no value adds a
// quote or a bracket, and the address is still the same address.
TEST_F(LoadErrorPageTest, HostileAddressesAndCodesAddNoMarkup) {
    // The href uses FAILED_URL without an ESCAPE, so the value itself has to be fit for a quoted
    // attribute. The error code likewise stands bare in a script string and in an attribute.
    const std::string tpl =
        "<a id=\"u\" href=\"<TMPL_VAR FAILED_URL>\"><TMPL_VAR FAILED_URL ESCAPE=HTML></a>"
        "<script>var u='<TMPL_VAR FAILED_URL ESCAPE=JS>', c='<TMPL_VAR ERROR_CODE>';</script>"
        "<p title='<TMPL_VAR ERROR_CODE>'><TMPL_VAR ERROR_TEXT ESCAPE=HTML></p>";
    WriteTemplate("load_error.tpl", tpl);
    struct Case {
        std::string url, code, text;
        std::string shown;  // the address as the link gets it
    };
    // Quotes, brackets, blanks, control characters, the backtick and the backslash are expected
    // percent-encoded, while bytes above 0x7F stay as they are. The explicit length 26 keeps the
    // zero byte inside the string (17 + 1 + 8); the address then ends at that byte.
    const Case cases[] = {
        {"http://evil.example/\"><img src=x onerror=alert(1)>", "-105",
         "net::ERR_NAME_NOT_RESOLVED",
         "http://evil.example/%22%3E%3Cimg%20src=x%20onerror=alert(1)%3E"},
        {"http://evil.example/#'onmouseover='alert(1)", "-6", "x",
         "http://evil.example/#%27onmouseover=%27alert(1)"},
        {"http://evil.example/</script><script>alert(1)</script>", "-2",
         "<script>alert(1)</script>",
         "http://evil.example/%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E"},
        {"https://example.com/a b\tc\nd", "-105x", "a\"b'c", "https://example.com/a%20b%09c%0Ad"},
        {std::string("http://a.example/\0<script>", 26), "1;alert(1)", "t", "http://a.example/"},
        {"http://a.example/`${alert(1)}`\\", "'onfocus='alert(1)", "t",
         "http://a.example/%60${alert(1)}%60%5C"},
        {"http://\xd6\xd0\xce\xc4.example/", "</script><script>alert(1)//", "t",
         "http://\xd6\xd0\xce\xc4.example/"},
    };
    auto count = [](const std::string& html, char c) {
        return std::count(html.begin(), html.end(), c);
    };
    // The baseline holds only the markup of the template, so equal counts mean that no value added
    // any.
    const std::string plain = Render("load_error.tpl", "").html;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 50) + " " + c.code);
        const std::string html =
            Render("load_error.tpl", "failedUrl=" + Base64(c.url) + "&errorCode=" + c.code +
                                         "&errorText=" + Base64(c.text))
                .html;
        for (char markup : {'<', '>', '"', '\''})
            EXPECT_EQ(count(html, markup), count(plain, markup)) << markup << html;
        // Offset 10 is the length of the text before href in the link, so the match has to be the
        // attribute itself and not a copy further on.
        EXPECT_EQ(html.find("href=\"" + c.shown + "\""), 10u) << html;
    }
}

TEST_F(LoadErrorPageTest, MissingParametersGiveEmptyVariables) {
    WriteDumpTemplate("load_error.tpl");
    const tavtest::RenderedPage page = Render("load_error.tpl", "errorCode=3");
    // A missing parameter must leave the variable set but empty; a lookup of the text alone might
    // not tell the two apart.
    ASSERT_TRUE(page.has("FAILED_URL"));
    EXPECT_EQ(page.text("FAILED_URL"), "");
    EXPECT_EQ(page.text("ERROR_TEXT"), "");
    EXPECT_EQ(page.text("ERROR_CODE"), "3");
}

}  // namespace

// The load-error page: base64 parameters decoded into the three variables.
#include <gtest/gtest.h>

#include "pages/load_error_page.h"
#include "tests/support/page_harness.h"

namespace {

TEST(DecodeBase64TextTest, DecodesUpToTheFirstForeignCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"aHR0cDovL2EuYi9j", "http://a.b/c"},
        {"aHR0cDovL2EuYi8", "http://a.b/"},     // padding dropped by the query splitter
        {"aHR0cDovL2EuYi8=", "http://a.b/"},
        {"YWJj!ZGVm", "abc"},                   // the rest after "!" is lost
        {"YQBi", "a"},                          // text ends at a zero byte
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
    const std::string query = "failedUrl=aHR0cDovL2EuYi8/cT08Yj4&errorCode=-105x&errorText=TkFNRV9OT1RfUkVTT0xWRUQ";
    for (const char* name : {"load_error.tpl", "load_error_sso.tpl"}) {
        const tavtest::RenderedPage page = Render(name, query);
        EXPECT_EQ(page.html, "<h2>http://a.b/?q=&lt;b&gt;</h2><p>-105x: NAME_NOT_RESOLVED</p>") << name;
    }
}

TEST_F(LoadErrorPageTest, MissingParametersGiveEmptyVariables) {
    WriteDumpTemplate("load_error.tpl");
    const tavtest::RenderedPage page = Render("load_error.tpl", "errorCode=3");
    ASSERT_TRUE(page.has("FAILED_URL"));
    EXPECT_EQ(page.text("FAILED_URL"), "");
    EXPECT_EQ(page.text("ERROR_TEXT"), "");
    EXPECT_EQ(page.text("ERROR_CODE"), "3");
}

}  // namespace

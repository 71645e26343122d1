// The language the pages see, in the program started as a pupil starts it (in its window, no
// switch): the front end's document reports navigator.language and navigator.languages to a
// configured server, which also records the Accept-Language header of that request. Both are
// Chinese ("zh-CN"), whatever the language of the environment the program runs in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/program_window.h"
#include "tests/support/fake_http_server.h"

namespace e2etest {
namespace {

class PageLocaleTest : public ProgramWindowTest<> {};

TEST_F(PageLocaleTest, PagesAndTheirRequestsSpeakChinese) {
    tavtest::FakeHttpServer server;
    server.reply("/lang", 200, "ok");
    const std::string page = R"(<!doctype html><meta charset="utf-8"><title>locale</title><script>
var seen = navigator.language + '|' + navigator.languages.join(',');
fetch(')" + server.url("/lang") +
                             R"(?seen=' + encodeURIComponent(seen), {mode: 'no-cors'});
</script>)";
    home_.write("web/index.html", page);
    // An English desktop: the program's pages are Chinese all the same.
    ASSERT_TRUE(program_.Start(ProgramOptions(
        {}, {"LANG=en_US.UTF-8", "LANGUAGE=en_US:en", "TAV_SERVER_BASE_URL=" + server.base_url(),
             "TAV_WEB_BASE_URL=" + server.base_url()})));
    ASSERT_TRUE(x11test::WaitFor([&] { return !server.requests("/lang").empty(); }, kStartLimit))
        << program_.Err();
    const tavtest::RecordedRequest request = server.requests("/lang").front();
    EXPECT_EQ(request.query_value("seen"), "zh-CN|zh-CN");
    const std::string accept = request.header("Accept-Language");
    EXPECT_EQ(accept.rfind("zh-CN", 0), 0u) << accept;
    EXPECT_EQ(accept.find("en"), std::string::npos) << accept;
}

}  // namespace
}  // namespace e2etest

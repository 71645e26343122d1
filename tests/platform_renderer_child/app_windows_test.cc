// Which addresses are the browser's own pages, which no window may show outside debug mode.
#include "platform/browser/devtools/app_windows.h"

#include <gtest/gtest.h>

namespace tav::browser::devtools {
namespace {

TEST(BrowserPageUrlTest, TheBrowsersOwnPagesWhateverTheirSpelling) {
    const struct {
        const char* url;
        bool own;
    } cases[] = {
        {"chrome://settings/", true},
        {"chrome://inspect/#pages", true},
        {"CHROME://newtab/", true},
        {" \tchrome://history", true},
        {"chrome-untrusted://print/", true},
        {"chrome-search://local-ntp/", true},
        {"chrome-extension://abc/page.html", true},
        {"devtools://devtools/bundled/inspector.html", true},
        {"view-source:http://webapps/web/index.html", true},
        {"View-Source:https://a.example/", true},
        {"file:///etc/passwd", true},
        {"filesystem:http://a.example/temporary/x", true},
        {"http://webapps/web/index.html", false},
        {"https://open.weixin.qq.com/connect", false},
        {"about:blank", false},
        {"chrome-error://chromewebdata/", false},
        {"chrome://omnibox-popup.top-chrome/", false},
        {"chrome://omnibox-popup.top-chrome/omnibox_popup_aim.html", false},
        {"chrome://top-chrome/", true},
        {"data:text/html,%3Ctitle%3Etavclientedu%3C/title%3E", false},
        {"http://a.example/chrome://settings", false},
        {"", false},
        {"chrome", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBrowserPageUrl(c.url), c.own) << c.url;
}

}  // namespace
}  // namespace tav::browser::devtools

// Windows that a page of the app window opens, on a real X display with a window manager: each
// is one of Chromium's app windows, without tab strip, address bar or menu (its page fills it:
// outer and inner sizes agree), whether the page asks for a popup or for a plain new window.
// Skipped without Chromium, Xvfb or openbox, and failing under CI.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tavurin/bridge/tav_resource_manager.h"
#include "tests/e2e/backend_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"

namespace e2etest {
namespace {

class PopupWindowTest : public tavtest::TavHomeTest {
  protected:
    // For each call: "<outer - inner width> <outer - inner height>" of the window it opened, or
    // what went wrong. One browser for all; each window is closed before the next call.
    std::vector<std::string> OpenAndMeasure(const std::vector<std::string>& open_calls) {
        ChromiumOptions options;
        options.user_data_dir = home().dir() + "cache";
        home().write("web/index.html",
                     "<!doctype html><body><a id=link href='popup.html' target='_blank'>link</a>"
                     "<img usemap='#map' width=50 height=50><map name=map><area id=area "
                     "shape=rect coords='0,0,50,50' href='popup.html' target='_blank'></map>"
                     "<script>app.report('ready');</script></body>");
        home().write("web/popup.html",
                     "<!doctype html><body style='background:#800080'>popup</body>");
        Reports ready(1);
        DevtoolsPlatform platform(options);
        platform.SetRenderProcessHandler(std::make_shared<TestRenderer>());
        EXPECT_TRUE(platform.RegisterExtension(TestAppExtension(&ready, &platform)));
        SetupResourceManager(&platform.GetResourceManager(),
                             ResourceManagerSetup{{home().dir(), {}}, "", {}});
        std::string error;
        if (!platform.Start(&error)) return {error};
        platform.CreateBrowser(std::make_shared<TestClient>(), "tavapp://webapps/web/index.html");
        platform.RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);
        if (ready.items().empty()) return {"the page did not load"};
        auto opener = platform.GetBrowsers().front();
        std::vector<std::string> results;
        for (const std::string& call : open_calls) {
            // As a click of the user would.
            if (platform.EvaluateInMainFrame(opener, "String(" + call + ")", kLimit, true)
                    .empty()) {
                results.push_back("the call failed");
                continue;
            }
            std::string measured;
            const auto deadline = std::chrono::steady_clock::now() + kLimit;
            while (measured.empty() && std::chrono::steady_clock::now() < deadline) {
                platform.RunMessageLoopUntil(std::chrono::steady_clock::now() +
                                             std::chrono::milliseconds(200));
                for (const auto& browser : platform.GetBrowsers()) {
                    if (browser->IsSame(opener) || !browser->IsValid()) continue;
                    const std::string answer = platform.EvaluateInMainFrame(
                        browser,
                        "document.readyState === 'complete' && location.pathname === "
                        "'/web/popup.html' ? "
                        "(outerWidth - innerWidth) + ' ' + (outerHeight - innerHeight) : ''",
                        std::chrono::milliseconds(2000));
                    if (answer.size() > 2) {
                        measured = answer.substr(1, answer.size() - 2);
                        platform.CloseBrowser(browser, true);
                    }
                }
            }
            results.push_back(measured.empty() ? "the window showed no page" : measured);
            // The closed window is gone before the next one opens.
            const auto gone = std::chrono::steady_clock::now() + kLimit;
            while (platform.GetBrowsers().size() > 1 && std::chrono::steady_clock::now() < gone)
                platform.RunMessageLoopUntil(std::chrono::steady_clock::now() +
                                             std::chrono::milliseconds(100));
        }
        platform.Shutdown();
        return results;
    }
};

TEST_F(PopupWindowTest, WindowsOpenedByThePageHaveNoBrowserControls) {
    x11test::X11Session session;
    StartWindowSession(session);
    if (!WindowSessionUp()) return;
    const std::vector<std::string> calls = {
        "window.open('popup.html', '', 'popup,width=420,height=320')",
        "window.open('popup.html')",
        "window.open('popup.html', 'named', 'width=300,height=200')",
        "document.getElementById('link').click()",
        "document.getElementById('area').click()",
        "document.getElementById('link').dispatchEvent("
        "new MouseEvent('click', {bubbles: true, cancelable: true, ctrlKey: true}))",
    };
    const auto results = OpenAndMeasure(calls);
    ASSERT_EQ(results.size(), calls.size()) << (results.empty() ? "" : results[0]);
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(results[i], "0 0") << calls[i];
}

}  // namespace
}  // namespace e2etest

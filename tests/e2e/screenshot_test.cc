// The browser window under a private X server (Xvfb): Chromium runs with a real window, and a
// screenshot of the page shown in it decodes as a PNG of the window's size with the page's
// colours in it. Skipped without Chromium or Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tests/e2e/backend_harness.h"
#include "tests/e2e/png_decode.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/require.h"

namespace e2etest {
namespace {

TEST(PngDecodeTest, RefusesWhatIsNoPng) {
    Image image;
    EXPECT_FALSE(DecodePng("", &image));
    EXPECT_FALSE(DecodePng("\x89PNG\r\n\x1a\nshort", &image));
    EXPECT_FALSE(DecodePng(std::string(64, 'x'), &image));
}

class ScreenshotTest : public tavtest::TavHomeTest {};

TEST_F(ScreenshotTest, WindowOnVirtualDisplayShowsThePage) {
    ChromiumOptions options;
    options.user_data_dir = home().dir() + "cache";
    TAV_REQUIRE(!tav::browser::devtools::FindChromium(options).empty(), "no Chromium installed");
    VirtualDisplay display;
    TAV_REQUIRE(display.Start(), "no Xvfb");
    tavtest::ScopedEnv display_env("DISPLAY", display.name());

    // Left half red, right half blue, reported once painted.
    home().write("web/index.html", R"(<!doctype html><html><body style="margin:0">
<div style="position:fixed;left:0;top:0;width:50%;height:100%;background:#ff0000"></div>
<div style="position:fixed;right:0;top:0;width:50%;height:100%;background:#0000ff"></div>
<script>requestAnimationFrame(function () { requestAnimationFrame(function () { app.report('painted'); }); });</script>
</body></html>)");
    Reports reports(1);
    auto platform = std::make_unique<DevtoolsPlatform>(options);
    platform->SetRenderProcessHandler(std::make_shared<TestRenderer>());
    ASSERT_TRUE(platform->RegisterExtension(TestAppExtension(&reports, platform.get())));
    SetupResourceManager(&platform->GetResourceManager(),
                         ResourceManagerSetup{{home().dir(), {}}, "", {}});
    std::string error;
    ASSERT_TRUE(platform->Start(&error)) << error;
    auto client = std::make_shared<TestClient>();
    platform->CreateBrowser(client, "tavapp://webapps/web/index.html");
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);
    ASSERT_EQ(reports.items(), std::vector<std::string>{"painted"});

    std::string png;
    for (const auto& browser : platform->GetBrowsers())
        if (png.empty())
            png = platform->CaptureScreenshot(browser, std::chrono::milliseconds(5000));
    platform->Shutdown();

    Image image;
    ASSERT_TRUE(DecodePng(png, &image)) << png.size() << " bytes";
    EXPECT_GT(image.width, 100);
    EXPECT_GT(image.height, 100);
    std::map<uint32_t, int> colours;
    for (uint32_t pixel : image.pixels) ++colours[pixel];
    const double total = static_cast<double>(image.pixels.size());
    // Not blank: both halves are there, each about half of the picture.
    EXPECT_GT(colours[0xff0000] / total, 0.4);
    EXPECT_GT(colours[0x0000ff] / total, 0.4);
}

}  // namespace
}  // namespace e2etest

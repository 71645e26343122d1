/*
 * Checks that template pages under the web root are rendered through the runner's page callback,
 * whichever address form asks for them. The fixture writes small source files, installs a stub
 * renderer and gives one serving setup to both the scheme handler factory and the resource
 * manager. Tests then fetch from the main frame and compare the response with what the stub
 * returned and recorded. The file name picks the outcome: a page, no page or an exception.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "platform/browser/fake/fake_platform.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tavurin/bridge/tav_scheme.h"
#include "tavurin/bridge/web_app_serving.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;

// Template pages rendered by the service object's page factory (a stub page here).
class RunnerTemplatesTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        home().write("web/unit.tpl", "source");
        home().write("web/broken.tpl", "source");
        home().write("web/nopage.tpl", "source");
        home().write("web/index.html", "<html>index</html>");
        runner->SetAppDir(home().dir());
        runner->Services().renderTemplatePage =
            [this](const std::string& file,
                   const std::string& query) -> std::optional<std::string> {
            // Recorded before the outcome is chosen, so failing and declined pages are listed too.
            // Cutting off the home folder leaves a path such as web/unit.tpl, and the question
            // mark is added even when the query is empty.
            pages.push_back(file.substr(home().dir().size()) + "?" + query);
            if (file.ends_with("broken.tpl")) throw std::runtime_error("page failed");
            if (file.ends_with("nopage.tpl")) return std::nullopt;
            return "<html>unit " + query + "</html>";
        };
        tav::bridge::WebAppServing serving = tav::bridge::DefaultWebAppServing(*runner);
        EXPECT_EQ(serving.root, home().dir());
        ASSERT_TRUE(WebAppSchemeHandlerFactory::Register(serving));
        ResourceManagerSetup setup;
        setup.serving = serving;
        SetupResourceManager(&fake.GetResourceManager(), setup);
        browser =
            fake.CreateBrowser(std::make_shared<BrowserClient>(), "http://webapps/web/index.html");
        fake.RunUntilIdle();
    }
    LoadedResource Fetch(const std::string& url) { return browser->main_frame()->Fetch(url); }

    // Held by pointer so that a test can destroy it while the browser and the registered serving
    // live on.
    std::unique_ptr<TavRunner> runner = std::make_unique<TavRunner>();
    FakePlatform fake;
    FakeBrowserPtr browser;
    std::vector<std::string> pages;
};

TEST_F(RunnerTemplatesTest, PagesAreRenderedByTheServiceObject) {
    for (const char* prefix : {"http://webapps/", "tavapp://webapps/"}) {
        SCOPED_TRACE(prefix);
        // Emptied for each prefix, so the comparison below also proves that one fetch renders the
        // page exactly once.
        pages.clear();
        LoadedResource r = Fetch(std::string(prefix) + "web/unit.tpl?unitId=3&unitType=1");
        ASSERT_TRUE(r.handled);
        EXPECT_EQ(r.response.status, 200);
        EXPECT_EQ(r.response.mime_type, "text/html");
        EXPECT_EQ(r.body, "<html>unit unitId=3&unitType=1</html>");
        EXPECT_EQ(pages, (std::vector<std::string>{"web/unit.tpl?unitId=3&unitType=1"}));
    }
    // No page class for the file: the provider declines, the scheme answers an empty page.
    EXPECT_FALSE(Fetch("http://webapps/web/nopage.tpl").handled);
    LoadedResource empty = Fetch("tavapp://webapps/web/nopage.tpl");
    EXPECT_TRUE(empty.handled);
    EXPECT_EQ(empty.body, "");
}

TEST_F(RunnerTemplatesTest, AFailingPageGetsAnErrorAndServingGoesOn) {
    for (const char* url :
         {"http://webapps/web/broken.tpl?x=1", "tavapp://webapps/web/broken.tpl"}) {
        SCOPED_TRACE(url);
        LoadedResource r = Fetch(url);
        ASSERT_TRUE(r.handled);
        EXPECT_EQ(r.response.status, 500);
        EXPECT_NE(r.body.find("Page error"), std::string::npos);
        // A good page right after the failure shows that the exception did not stop later
        // rendering.
        EXPECT_EQ(Fetch("http://webapps/web/unit.tpl?a=b").body, "<html>unit a=b</html>");
    }
    // Without the service object there is nothing to render with.
    runner.reset();
    EXPECT_EQ(Fetch("tavapp://webapps/web/unit.tpl").response.status, 500);
    // Plain files do not go through the page callback, so they are still served after the runner
    // is gone.
    EXPECT_EQ(Fetch("http://webapps/web/index.html").body, "<html>index</html>");
}

}  // namespace

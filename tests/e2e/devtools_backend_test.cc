// The devtools backend against a real headless Chromium: the front end is served natively
// from a temporary program folder and the page script reaches native functions. Skipped
// when no Chromium is installed.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/browser/devtools/cdp_json.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tests/e2e/backend_harness.h"

namespace e2etest {
namespace {

TEST_F(DevtoolsBackendTest, PageFromProgramFolderCallsNativeFunctionsAndQueries) {
    // A frame of another origin neither sees the native functions nor can call them directly.
    const std::string foreign = tav::browser::devtools::Base64Encode(R"(<script>
parent.postMessage(typeof app, '*');
try {
  var x = new XMLHttpRequest();
  x.open('POST', 'http://webapps/__tav_native__/call', false);
  x.send('{"op":"call","nonce":"n","url":"http://webapps/web/index.html","path":"app.report","args":["forged"]}');
  parent.postMessage('call answered ' + x.status, '*');
} catch (e) { parent.postMessage('call blocked', '*'); }
</script>)");
    home().write("web/index.html", R"(<!doctype html><html><head><script src="main.js"></script></head>
<body><iframe src="data:text/html;base64,)" + foreign + R"("></iframe></body></html>)");
    home().write("web/main.js", R"(
window.addEventListener('message', function (e) { app.report('foreign frame sees app: ' + e.data); });
app.report('twice: ' + app.twice(21));
app.report('echo: ' + JSON.stringify(app.echo({a: [1, 'x', null], b: true})));
try { app.twice('x'); } catch (e) { app.report('thrown: ' + e.message); }
tavQuery({request: 'hello', onSuccess: function (r) { app.report('query: ' + r); },
          onFailure: function (c, m) { app.report('query failed: ' + c + ' ' + m); }});
)");
    Reports reports(6);
    auto platform = std::make_unique<DevtoolsPlatform>(options_);
    auto renderer = std::make_shared<TestRenderer>();
    platform->SetRenderProcessHandler(renderer);
    ASSERT_TRUE(platform->RegisterExtension(TestAppExtension(&reports, platform.get())));
    SetupResourceManager(&platform->GetResourceManager(), ResourceManagerSetup{{home().dir(), {}}, "", {}});

    std::string error;
    ASSERT_TRUE(platform->Start(&error)) << error;
    auto client = std::make_shared<TestClient>();
    platform->CreateBrowser(client, "tavapp://webapps/web/index.html");
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);

    std::vector<std::string> got = reports.items();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"echo: {\"a\":[1,\"x\",null],\"b\":true}",
                                             "foreign frame sees app: call blocked",
                                             "foreign frame sees app: undefined", "query: pong:hello",
                                             "thrown: twice wants an integer", "twice: 42"}));
    platform->Shutdown();
}

}  // namespace
}  // namespace e2etest

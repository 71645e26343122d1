// The devtools backend against a real headless Chromium: the front end is served natively
// from a temporary program folder and the page script reaches native functions. Skipped
// when no Chromium is installed.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/devtools/browser_profile.h"
#include "platform/browser/devtools/cdp_json.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tests/e2e/backend_harness.h"
#include "tests/support/fake_http_server.h"

namespace e2etest {
namespace {

using tav::browser::devtools::ProfilePreferencesJson;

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
    home().write("web/index.html",
                 R"(<!doctype html><html><head><script src="main.js"></script></head>
<body><iframe src="data:text/html;base64,)" +
                     foreign + R"("></iframe></body></html>)");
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
    SetupResourceManager(&platform->GetResourceManager(),
                         ResourceManagerSetup{{home().dir(), {}}, "", {}});

    std::string error;
    ASSERT_TRUE(platform->Start(&error)) << error;
    auto client = std::make_shared<TestClient>();
    platform->CreateBrowser(client, "tavapp://webapps/web/index.html");
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);

    std::vector<std::string> got = reports.items();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "echo: {\"a\":[1,\"x\",null],\"b\":true}",
                       "foreign frame sees app: call blocked", "foreign frame sees app: undefined",
                       "query: pong:hello", "thrown: twice wants an integer", "twice: 42"}));
    platform->Shutdown();
}

// Queries do not wait for native code, yet a synchronous call made after one sees it pending;
// a cancel answers true once, and a cancelled query (persistent or not) gets no answer after
// it. Argument errors are thrown at once. The bridge's binding is on no window, in our
// document or a frame of another site.
TEST_F(DevtoolsBackendTest, QueriesAreHandledInOrderAnsweredOnceAndCancelledOnce) {
    const std::string foreign = tav::browser::devtools::Base64Encode(R"(<script>
parent.postMessage('foreign binding names ' + Object.getOwnPropertyNames(window).filter(function (n) {
  return n.indexOf('__tav_') === 0; }).length, '*');
</script>)");
    home().write("web/index.html",
                 R"(<!doctype html><html><head><script src="main.js"></script></head>
<body><iframe src="data:text/html;base64,)" +
                     foreign + R"("></iframe></body></html>)");
    home().write("web/main.js", R"(
var notes = [], waiting = 2, frameNote = '';
function note(t) { notes.push(t); }
function finish() {
  if (--waiting === 0) setTimeout(function () { app.report(frameNote + ' | ' + notes.join(', ')); }, 300);
}
window.addEventListener('message', function (e) { frameNote = e.data; finish(); });
var held = tavQuery({request: 'hold', onSuccess: function () { note('hold answered'); },
                     onFailure: function (c) { note('hold failed ' + c); }});
note('pending ' + app.pending());
note('cancel ' + tavQueryCancel(held) + ' ' + tavQueryCancel(held));
note('pending ' + app.pending());
note('cancel unknown ' + tavQueryCancel(12345));
[function () { tavQuery('x'); }, function () { tavQuery({request: 1}); },
 function () { tavQuery({request: 'x', onSuccess: 3}); }, function () { tavQueryCancel('x'); },
 function () { tavQueryCancel(1, 2); }].forEach(function (f) {
  try { f(); note('not thrown'); } catch (e) { note('thrown: ' + e.message); }
});
note('binding names ' + Object.getOwnPropertyNames(window).filter(function (n) {
  return n.indexOf('__tav_') === 0; }).length);
var answers = 0;
var twice = tavQuery({request: 'two', persistent: true, onSuccess: function (r) {
  note('persistent ' + r);
  if (++answers === 2) { note('cancel persistent ' + tavQueryCancel(twice)); finish(); }
}});
)");
    Reports reports(1);
    auto platform = std::make_unique<DevtoolsPlatform>(options_);
    auto renderer = std::make_shared<TestRenderer>();
    platform->SetRenderProcessHandler(renderer);
    ASSERT_TRUE(
        platform->RegisterExtension(TestAppExtension(&reports, platform.get(), renderer->router)));
    SetupResourceManager(&platform->GetResourceManager(),
                         ResourceManagerSetup{{home().dir(), {}}, "", {}});

    std::string error;
    ASSERT_TRUE(platform->Start(&error)) << error;
    auto client = std::make_shared<TestClient>();
    platform->CreateBrowser(client, "tavapp://webapps/web/index.html");
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);

    std::vector<std::string> got = reports.items();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(
        got[0],
        "foreign binding names 0 | pending 1, cancel true false, pending 0, cancel unknown false, "
        "thrown: Invalid arguments; expecting a single object, "
        "thrown: Invalid arguments; object member 'request' is required and must have type string, "
        "thrown: Invalid arguments; object member 'onSuccess' must have type function, "
        "thrown: Invalid arguments; expecting a single integer, "
        "thrown: Invalid arguments; expecting a single integer, binding names 0, "
        "persistent one, persistent two, cancel persistent true");
    platform->Shutdown();
}

// A page of another site (here one from 127.0.0.1) gets nothing from the front end's host:
// not its files and not its native calls, even when it speaks the bridge's protocol in full.
// It then returns to a plain page of the front end, which reports what it saw.
TEST_F(DevtoolsBackendTest, PageOfAnotherSiteGetsNoFilesAndNoNativeCalls) {
    tavtest::FakeHttpServer site;
    site.reply("/page.html", 200, R"JS(<!doctype html><script>var notes = [];</script>
<script src="http://webapps/web/secret.js" onerror="notes.push('script refused')"></script>
<script>
if (window.leaked) notes.push('script served');
function post(body) {
  var x = new XMLHttpRequest();
  x.open('POST', 'http://webapps/__tav_native__/call', false);
  x.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');
  try { x.send(JSON.stringify(body)); return x.status; } catch (e) { return 'blocked'; }
}
var page = 'http://webapps/web/index.html';
notes.push('hello ' + post({op: 'hello', nonce: 'forger', url: page}));
notes.push('call ' + post({op: 'call', nonce: 'forger', url: page, path: 'app.report', args: ['forged']}));
notes.push('probe ' + post({op: 'call', nonce: 'forger', url: page, path: 'probe.report', args: ['forged']}));
// The bridge's binding, wherever a window of this page still has it, refuses calls from here.
var blank = document.createElement('iframe');
document.documentElement.appendChild(blank);
var found = 0;
[window, blank.contentWindow].forEach(function (w) {
  Object.getOwnPropertyNames(w).filter(function (n) { return n.indexOf('__tav_') === 0; }).forEach(function (n) {
    ++found;
    var forged = {op: 'async', nonce: 'forger', seq: 1, path: 'probe.report', args: ['forged']};
    try { w[n](JSON.stringify(forged)); } catch (e) {}
  });
});
notes.push('bindings ' + found);
location.href = 'http://webapps/web/back.html?' + encodeURIComponent(notes.join(', '));
</script>)JS",
               "text/html");
    home().write("web/secret.js",
                 "window.leaked = true; if (window.app) app.report('own script served');");
    home().write("web/back.html",
                 R"(<!doctype html><html><head><script src="secret.js"></script><script>
app.report('foreign: ' + decodeURIComponent(location.search.slice(1)));
</script></head></html>)");
    Reports reports(2);
    options_.reachable_addresses = {site.base_url()};
    auto platform = std::make_unique<DevtoolsPlatform>(options_);
    auto renderer = std::make_shared<TestRenderer>();
    platform->SetRenderProcessHandler(renderer);
    ASSERT_TRUE(platform->RegisterExtension(TestAppExtension(&reports, platform.get())));
    // Functions that every document's context has: only the bridge's own origin check keeps
    // a page of another site from calling them.
    ScriptExtension probe = TestAppExtension(&reports, platform.get());
    probe.name = "v8/probe";
    probe.object_name = "probe";
    probe.allowed_url_prefixes.clear();
    ASSERT_TRUE(platform->RegisterExtension(probe));
    SetupResourceManager(&platform->GetResourceManager(),
                         ResourceManagerSetup{{home().dir(), {}}, "", {}});

    std::string error;
    ASSERT_TRUE(platform->Start(&error)) << error;
    auto client = std::make_shared<TestClient>();
    platform->CreateBrowser(client, site.url("/page.html"));
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);

    // A forged call would have reported "forged" before the page went back.
    std::vector<std::string> got = reports.items();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{
                  "foreign: script refused, hello blocked, call blocked, probe blocked, bindings 0",
                  "own script served"}));
    platform->Shutdown();

    // Chromium ran with the password manager and form filling off, and kept them off in the
    // profile it wrote back at exit.
    std::ifstream in(home().path() / "cache" / "Default" / "Preferences");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document prefs;
    prefs.Parse(text.c_str());
    ASSERT_TRUE(prefs.IsObject()) << text.substr(0, 200);
    EXPECT_GT(text.size(), ProfilePreferencesJson().size())
        << "Chromium did not write its profile back";
    for (const char* pointer : {"/credentials_enable_service", "/profile/password_manager_enabled",
                                "/autofill/profile_enabled", "/autofill/credit_card_enabled"}) {
        const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(prefs);
        ASSERT_TRUE(value && value->IsBool()) << pointer;
        EXPECT_FALSE(value->GetBool()) << pointer;
    }
}

}  // namespace
}  // namespace e2etest

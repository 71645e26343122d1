// What a session leaves behind as it loads page after page: the fiftieth page must find what
// the first one found, in the backend (the frames it keeps for the browser) and in Chromium
// (scripts added for new documents, targets, live documents and listeners), so that a long
// session's pages cost what its first ones do.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/browser/devtools/cdp_json.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tests/e2e/backend_harness.h"
#include "tests/support/fake_http_server.h"

namespace e2etest {
namespace {

using tav::browser::devtools::CdpMessage;
using tav::browser::devtools::DevtoolsBrowserPtr;
using tav::browser::devtools::GetInt;
using tav::browser::devtools::GetString;
using tav::browser::devtools::JsonObject;

// Each page starts a worker, holds a frame of its own site and one of another site, calls
// natively, asks a query and logs; then it goes on to the next page. The first and the
// fiftieth report and stop there.
constexpr char kChainPage[] =
    R"(<!doctype html><meta charset="utf-8"><title>chain</title><body><script>
var n = Number((location.search.match(/n=(\d+)/) || [0, 1])[1]);
// Goes on once the worker has answered, both frames have loaded and the query has come back.
var left = 4;
function done() {
  if (--left > 0) return;
  if (n === 1 || n === 50) { app.report('at ' + n); return; }
  location.href = 'index.html?n=' + (n + 1);
}
window.addEventListener('load', function () {
  var worker = new Worker(URL.createObjectURL(new Blob(['postMessage(1)'])));
  worker.onmessage = done;
  ['frame.html', '@FOREIGN@'].forEach(function (src) {
    var f = document.createElement('iframe'); f.onload = done; f.src = src; document.body.appendChild(f);
  });
  app.twice(n);
  console.log('page ' + n);
  tavQuery({request: 'hello', onSuccess: done});
});
</script></body>)";

// What the session holds now: the backend's frames of the browser; Chromium's targets, the
// scripts added for new documents, and the
// renderer's live documents and listeners after a collection.
std::map<std::string, int64_t> Holdings(DevtoolsPlatform* platform,
                                        const DevtoolsBrowserPtr& browser) {
    std::map<std::string, int64_t> counts;
    const std::string& session = browser->session_id();
    auto* cdp = platform->connection();
    counts["backend frames"] = static_cast<int64_t>(browser->Frames().size());
    cdp->SendAndWait("HeapProfiler.collectGarbage", "", session, kLimit);
    CdpMessage dom = cdp->SendAndWait("Memory.getDOMCounters", "", session, kLimit);
    if (dom.ok()) {
        counts["documents"] = GetInt(*dom.value, "documents");
        counts["listeners"] = GetInt(*dom.value, "jsEventListeners");
    }
    CdpMessage script = cdp->SendAndWait("Page.addScriptToEvaluateOnNewDocument",
                                         JsonObject().Add("source", "0").Text(), session, kLimit);
    if (script.ok()) {
        const std::string id = GetString(*script.value, "identifier");
        cdp->SendAndWait("Page.removeScriptToEvaluateOnNewDocument",
                         JsonObject().Add("identifier", id).Text(), session, kLimit);
        // The probe takes the number after the scripts the session holds.
        counts["scripts"] = std::stoll(id) - 1;
    }
    CdpMessage targets = cdp->SendAndWait("Target.getTargets", "", "", kLimit);
    if (targets.ok()) {
        auto infos = targets.value->FindMember("targetInfos");
        if (infos != targets.value->MemberEnd() && infos->value.IsArray())
            counts["targets"] = infos->value.Size();
    }
    return counts;
}

TEST_F(DevtoolsBackendTest, FiftiethPageFindsWhatTheFirstFound) {
    tavtest::FakeHttpServer server;
    server.reply("/frame.html", tavtest::Reply::Text(200, "<p>another site</p>"));
    std::string page = kChainPage;
    page.replace(page.find("@FOREIGN@"), 9, server.base_url() + "frame.html");
    home().write("web/index.html", page);
    home().write("web/frame.html", "<p>same site</p>");

    Reports reports(1);
    options_.reachable_addresses = {server.base_url()};
    auto platform = std::make_unique<DevtoolsPlatform>(options_);
    auto renderer = std::make_shared<TestRenderer>();
    platform->SetRenderProcessHandler(renderer);
    ASSERT_TRUE(platform->RegisterExtension(TestAppExtension(&reports, platform.get())));
    SetupResourceManager(&platform->GetResourceManager(),
                         ResourceManagerSetup{{home().dir(), {}}, "", {}});
    std::string error;
    ASSERT_TRUE(platform->Start(&error)) << error;
    auto client = std::make_shared<TestClient>();
    platform->CreateBrowser(client, "tavapp://webapps/web/index.html?n=1");
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);
    ASSERT_EQ(reports.items(), std::vector<std::string>{"at 1"});
    auto browsers = platform->GetBrowsers();
    ASSERT_EQ(browsers.size(), 1u);
    // Taken once it holds still (a page's worker or frame may still be settling).
    auto first = Holdings(platform.get(), browsers.front());
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto again = Holdings(platform.get(), browsers.front());
        if (again == first) break;
        first = std::move(again);
    }
    ASSERT_EQ(first.size(), 5u);
    // Two frames, the main one and the page's own.
    EXPECT_GE(first.at("backend frames"), 2);

    platform->LoadURL(browsers.front(), "tavapp://webapps/web/index.html?n=2");
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + std::chrono::minutes(3));
    ASSERT_EQ(reports.items(), (std::vector<std::string>{"at 1", "at 50"}));
    // What the pages before have left may take a moment to go (a worker ends after its page):
    // asked again until it matches, bounded.
    std::map<std::string, int64_t> fiftieth;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    do {
        fiftieth = Holdings(platform.get(), browsers.front());
        if (fiftieth == first) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    for (const auto& [name, count] : first)
        EXPECT_EQ(fiftieth[name], count) << name << " after 50 pages, against the first page";
    platform->Shutdown();
}

}  // namespace
}  // namespace e2etest

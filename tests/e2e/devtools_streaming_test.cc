// Media and documents of other sites through the devtools backend: large media is answered in
// byte ranges of a bounded size (a real <audio> element plays, seeks and ends on them), a
// document of another site that fails to load reaches the client as a load error, and one
// that loads (after a redirect) goes on as it came.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/devtools/devtools_load_errors.h"
#include "platform/browser/devtools/devtools_media.h"
#include "platform/browser/thread.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tavurin/bridge/tav_scheme.h"
#include "tests/e2e/backend_harness.h"
#include "tests/support/fake_http_server.h"

namespace e2etest {
namespace {

using tav::browser::devtools::CappedRangeHeader;
using tav::browser::devtools::ContentRangeTotal;
using tav::browser::devtools::CutPartialAnswer;
using tav::browser::devtools::IsMediaPath;
using tav::browser::devtools::kMediaChunkBytes;
using tav::browser::devtools::kWholeMediaLimitBytes;
using tav::browser::devtools::NetErrorForReason;
using tav::browser::devtools::ShapeMediaAnswer;
using tav::browser::devtools::SuffixRangeLength;

// ---- the decisions, without a browser ----

LoadedResource Partial(const std::string& body, const std::string& content_range) {
    LoadedResource r;
    r.handled = true;
    r.response.status = 206;
    r.response.status_text = "Partial Content";
    r.response.headers.emplace("Content-Range", content_range);
    r.body = body;
    return r;
}

TEST(MediaRangeTest, RangesAreCutToOneChunkFromTheirStart) {
    const int64_t chunk = 1000;
    struct Case {
        const char* range;
        const char* sent;
    } cases[] = {
        {"", "bytes=0-999"},                 // no range: the first chunk
        {"bytes=0-", "bytes=0-999"},         // the player's first request
        {"bytes=5000-", "bytes=5000-5999"},  // its requests after a seek
        {"bytes=10-5000", "bytes=10-1009"},  // too long
        {"bytes=10-1009", "bytes=10-1009"},  // exactly one chunk: as it is
        {"bytes=10-20", "bytes=10-20"},      // short: as it is
        {"5-", "bytes=5-1004"},              // the unit may be left out
        {"bytes=-500", "bytes=-500"},        // suffix: the handler answers it
        {"bytes=0-1,5-9", "bytes=0-1,5-9"},  // several ranges: refused by the handler
        {"bytes=9-3", "bytes=9-3"},          // malformed: refused by the handler
        {"bytes=x-", "bytes=x-"},
    };
    for (const auto& c : cases) EXPECT_EQ(CappedRangeHeader(c.range, chunk), c.sent) << c.range;
}

TEST(MediaRangeTest, SuffixRangeLongerThanAChunkIsCutWhenTheSizeIsKnown) {
    const int64_t chunk = 1000;
    EXPECT_EQ(SuffixRangeLength("bytes=-5000"), 5000);
    EXPECT_EQ(SuffixRangeLength(" bytes= -7 "), 7);
    EXPECT_EQ(SuffixRangeLength("bytes=0-5"), -1);
    EXPECT_EQ(SuffixRangeLength("bytes=-5,-6"), -1);
    EXPECT_EQ(SuffixRangeLength("bytes=-x"), -1);
    struct Case {
        const char* range;
        int64_t total;
        const char* sent;
    } cases[] = {
        {"bytes=-5000", 10000, "bytes=5000-5999"},  // the first chunk of the last 5000 bytes
        {"bytes=-5000", 3000, "bytes=0-999"},       // longer than the file: from its start
        {"bytes=-1500", 1200, "bytes=0-999"},
        {"bytes=-5000", -1, "bytes=-5000"},   // size unknown: the cut of the answer holds
        {"bytes=-800", 10000, "bytes=-800"},  // within a chunk: as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(CappedRangeHeader(c.range, chunk, c.total), c.sent) << c.range;
}

TEST(MediaRangeTest, PartialAnswerLongerThanAChunkIsCut) {
    LoadedResource r = Partial(std::string(2500, 'a'), "bytes 7500-9999/10000");
    r.response.headers.emplace("Content-Length", "2500");
    CutPartialAnswer(r, 1000);
    EXPECT_EQ(r.body.size(), 1000u);
    EXPECT_EQ(r.response.headers.find("Content-Range")->second, "bytes 7500-8499/10000");
    EXPECT_EQ(r.response.headers.find("Content-Length")->second, "1000");
    LoadedResource small = Partial("abcd", "bytes 0-3/10");
    CutPartialAnswer(small, 1000);
    EXPECT_EQ(small.body, "abcd");
    EXPECT_EQ(small.response.headers.find("Content-Range")->second, "bytes 0-3/10");
}

TEST(MediaRangeTest, MediaIsKnownByItsExtension) {
    EXPECT_TRUE(IsMediaPath("/web/a/b.mp3"));
    EXPECT_TRUE(IsMediaPath("/web/VIDEO.MP4"));
    EXPECT_TRUE(IsMediaPath("/temp/x.wav"));
    EXPECT_FALSE(IsMediaPath("/web/index.html"));
    EXPECT_FALSE(IsMediaPath("/web/page.tpl"));
    EXPECT_FALSE(IsMediaPath("/web.mp3/readme"));
    EXPECT_FALSE(IsMediaPath("/web/noextension"));
}

TEST(MediaRangeTest, ContentRangeTotal) {
    EXPECT_EQ(ContentRangeTotal("bytes 0-99/5000"), 5000);
    EXPECT_EQ(ContentRangeTotal("bytes */5000"), 5000);
    EXPECT_EQ(ContentRangeTotal("bytes 0-99/*"), -1);
    EXPECT_EQ(ContentRangeTotal(""), -1);
}

TEST(MediaRangeTest, AnswerWithoutRangeIsWholeWhenTheFileFitsOneChunk) {
    LoadedResource small = Partial("abcd", "bytes 0-3/4");
    ASSERT_TRUE(ShapeMediaAnswer(small, false));
    EXPECT_EQ(small.response.status, 200);
    EXPECT_EQ(small.response.headers.count("Content-Range"), 0u);

    // A larger file is served whole to a script that asked without a range...
    LoadedResource larger = Partial("abcd", "bytes 0-3/10");
    EXPECT_FALSE(ShapeMediaAnswer(larger, false));
    // ...up to a limit; beyond it the first chunk stays a partial answer.
    LoadedResource huge = Partial("abcd", "bytes 0-3/" + std::to_string(kWholeMediaLimitBytes + 1));
    ASSERT_TRUE(ShapeMediaAnswer(huge, false));
    EXPECT_EQ(huge.response.status, 206);

    // A request with a range gets the partial answer as it is, even of the whole file.
    LoadedResource asked = Partial("abcd", "bytes 0-3/4");
    ASSERT_TRUE(ShapeMediaAnswer(asked, true));
    EXPECT_EQ(asked.response.status, 206);

    // An empty file cannot be asked for in ranges: served the ordinary way instead.
    LoadedResource empty;
    empty.handled = true;
    empty.response.status = 416;
    EXPECT_FALSE(ShapeMediaAnswer(empty, false));
}

TEST(LoadErrorReasonTest, ReasonsMapToNetworkErrors) {
    EXPECT_EQ(NetErrorForReason("ConnectionRefused").code, -102);
    EXPECT_EQ(NetErrorForReason("ConnectionRefused").name, "ERR_CONNECTION_REFUSED");
    EXPECT_EQ(NetErrorForReason("NameNotResolved").code, -105);
    EXPECT_EQ(NetErrorForReason("Aborted").code, -3);
    EXPECT_EQ(NetErrorForReason("SomethingNew").code, -2);
    EXPECT_EQ(NetErrorForReason("SomethingNew").name, "ERR_FAILED");
}

// ---- with Chromium ----

// A PCM WAV file of a tone: 8 kHz, 16 bits, one channel.
std::string ToneWav(int seconds) {
    const uint32_t rate = 8000;
    const uint32_t samples = rate * static_cast<uint32_t>(seconds);
    const uint32_t data_bytes = samples * 2;
    std::string wav;
    auto put32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&wav](uint16_t v) {
        wav.push_back(static_cast<char>(v & 0xff));
        wav.push_back(static_cast<char>(v >> 8));
    };
    wav += "RIFF";
    put32(36 + data_bytes);
    wav += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav += "data";
    put32(data_bytes);
    for (uint32_t i = 0; i < samples; ++i)
        put16(static_cast<uint16_t>(
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    return wav;
}

// Sees every request for the front end's files before the real providers, takes none.
class RangeSpy : public ResourceProvider {
  public:
    bool OnRequest(const ResourceRequest& request, ResourceHandlerPtr*) override {
        if (request.url.find("tone.wav") != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex_);
            ranges_.push_back(request.GetHeader("Range"));
        }
        return false;
    }
    std::vector<std::string> ranges() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ranges_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> ranges_;
};

class DevtoolsStreamingTest : public DevtoolsBackendTest {
  protected:
    // Starts the browser on the program folder, with the scheme that answers byte ranges.
    void StartPlatform(std::size_t expected_reports) {
        reports_ = std::make_unique<Reports>(expected_reports);
        platform_ = std::make_unique<DevtoolsPlatform>(options_);
        platform_->SetRenderProcessHandler(std::make_shared<TestRenderer>());
        ASSERT_TRUE(
            platform_->RegisterExtension(TestAppExtension(reports_.get(), platform_.get())));
        tav::bridge::WebAppServing serving{home().dir(), {}};
        SetupResourceManager(&platform_->GetResourceManager(),
                             ResourceManagerSetup{serving, "", {}});
        platform_->RegisterSchemeHandlerFactory(
            "tavapp", "webapps", std::make_shared<WebAppSchemeHandlerFactory>(serving));
        tav::browser::PostTask(ThreadId::kIO, [this] {
            platform_->GetResourceManager().AddProvider(spy_, -1, "spy");
        });
        std::string error;
        ASSERT_TRUE(platform_->Start(&error)) << error;
    }
    void TearDown() override {
        if (platform_) platform_->Shutdown();
    }

    std::unique_ptr<Reports> reports_;
    std::unique_ptr<DevtoolsPlatform> platform_;
    std::shared_ptr<RangeSpy> spy_ = std::make_shared<RangeSpy>();
};

TEST_F(DevtoolsStreamingTest, LargeWavPlaysSeeksAndEndsInChunks) {
    const std::string wav = ToneWav(400);  // 6.4 MB
    ASSERT_GT(static_cast<int64_t>(wav.size()), 4 * kMediaChunkBytes);
    home().write("web/tone.wav", wav);
    const std::string short_wav =
        ToneWav(100);  // more than a chunk, less than the whole-answer limit
    ASSERT_GT(static_cast<int64_t>(short_wav.size()), kMediaChunkBytes);
    home().write("web/short.wav", short_wav);
    home().write("web/media.html",
                 R"(<!doctype html><audio id="a" preload="auto" src="tone.wav"></audio><script>
var a = document.getElementById('a'), stage = 'start';
a.muted = true;
a.addEventListener('error', function () { app.report('error ' + (a.error ? a.error.code : '?')); });
a.addEventListener('loadedmetadata', function () {
  app.report('duration ' + Math.round(a.duration));
  a.play().catch(function (e) { app.report('play refused ' + e.name); });
});
a.addEventListener('timeupdate', function () {
  if (stage === 'start' && a.currentTime > 0.2) { stage = 'seek'; app.report('playing'); a.currentTime = a.duration - 1; }
});
a.addEventListener('seeked', function () { if (stage === 'seek') { stage = 'end'; app.report('seeked'); } });
a.addEventListener('ended', function () { app.report('ended'); });
fetch('short.wav').then(function (r) { return r.arrayBuffer().then(function (b) { app.report('fetched ' + r.status + ' ' + b.byteLength); }); });
</script>)");
    StartPlatform(5);
    platform_->CreateBrowser(std::make_shared<TestClient>(), "tavapp://webapps/web/media.html");
    platform_->RunMessageLoopUntil(std::chrono::steady_clock::now() + 2 * kLimit);

    // The player's events in their order; a script's fetch without a range got the whole file.
    std::vector<std::string> player;
    std::vector<std::string> fetched;
    for (const auto& item : reports_->items())
        (item.rfind("fetched", 0) == 0 ? fetched : player).push_back(item);
    EXPECT_EQ(player, (std::vector<std::string>{"duration 400", "playing", "seeked", "ended"}));
    EXPECT_EQ(fetched, std::vector<std::string>{"fetched 200 " + std::to_string(short_wav.size())});
    // The file was read one bounded chunk at a time; the end of it came by a later range.
    const std::vector<std::string> ranges = spy_->ranges();
    ASSERT_GE(ranges.size(), 2u);
    bool later_range = false;
    for (const auto& range : ranges) {
        if (range == "") continue;  // the script's fetch, served whole
        long long first = -1;
        long long last = -1;
        ASSERT_EQ(std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last), 2) << range;
        EXPECT_LE(last - first + 1, kMediaChunkBytes) << range;
        if (first > 0) later_range = true;
    }
    EXPECT_TRUE(later_range);
}

TEST_F(DevtoolsStreamingTest, TavappAddressesHandedToThePagePlay) {
    // The runner, the pages and the mixer hand the page tavapp://webapps/ addresses: in
    // parsed markup, as a <source>, set from script, to new Audio() and to fetch (with a range).
    home().write("web/tone.wav", ToneWav(10));
    home().write("web/clip.html", R"(<!doctype html>
<audio id="parsed" preload="auto" src="tavapp://webapps/web/tone.wav"></audio>
<video id="sourced" preload="auto"><source src="tavapp://webapps/web/tone.wav" type="audio/wav"></video>
<script>
function watch(name, el) {
  el.muted = true;
  el.addEventListener('loadedmetadata', function () { app.report(name + ' ' + Math.round(el.duration)); }, {once: true});
}
var parsed = document.getElementById('parsed');
watch('parsed', parsed);
watch('sourced', document.getElementById('sourced'));
var made = document.createElement('audio');
made.preload = 'auto';
watch('property', made);
made.src = 'tavapp://webapps/web/tone.wav';
watch('constructed', new Audio('tavapp://webapps/web/tone.wav'));
parsed.addEventListener('timeupdate', function () {
  if (parsed.currentTime > 0.2 && !parsed.reported) { parsed.reported = true; app.report('parsed playing'); }
});
parsed.play().catch(function (e) { app.report('play refused ' + e.name); });
fetch('tavapp://webapps/web/tone.wav', {headers: {Range: 'bytes=8-11'}}).then(function (r) {
  return r.text().then(function (t) { app.report('range ' + r.status + ' ' + t); });
}, function (e) { app.report('fetch failed ' + e); });
</script>)");
    StartPlatform(6);
    platform_->CreateBrowser(std::make_shared<TestClient>(), "tavapp://webapps/web/clip.html");
    platform_->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);
    std::vector<std::string> items = reports_->items();
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"constructed 10", "parsed 10", "parsed playing",
                                               "property 10", "range 206 WAVE", "sourced 10"}));
}

TEST_F(DevtoolsStreamingTest, SuffixRangeLongerThanAChunkIsAnsweredWithOneChunk) {
    const std::string wav = ToneWav(200);
    const int64_t size = static_cast<int64_t>(wav.size());
    const int64_t suffix = 3 * kMediaChunkBytes;
    ASSERT_GT(size, suffix);
    home().write("web/tone.wav", wav);
    home().write("web/suffix.html", R"(<!doctype html><script>
function ask(range) {
  return fetch('tone.wav', {headers: {Range: range}}).then(function (r) {
    return r.arrayBuffer().then(function (b) {
      app.report(range + ' ' + r.status + ' ' + b.byteLength + ' ' + r.headers.get('Content-Range'));
    });
  });
}
ask('bytes=-)" + std::to_string(suffix) +
                                        R"(').then(function () { return ask('bytes=-100'); });
</script>)");
    StartPlatform(2);
    platform_->CreateBrowser(std::make_shared<TestClient>(), "http://webapps/web/suffix.html");
    platform_->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);
    const int64_t first = size - suffix;
    EXPECT_EQ(reports_->items(),
              (std::vector<std::string>{
                  "bytes=-" + std::to_string(suffix) + " 206 " + std::to_string(kMediaChunkBytes) +
                      " bytes " + std::to_string(first) + "-" +
                      std::to_string(first + kMediaChunkBytes - 1) + "/" + std::to_string(size),
                  "bytes=-100 206 100 bytes " + std::to_string(size - 100) + "-" +
                      std::to_string(size - 1) + "/" + std::to_string(size)}));
}

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

TEST_F(DevtoolsStreamingTest, FailedDocumentOfAnotherSiteReachesTheClient) {
    const int port = ClosedPort();
    ASSERT_GT(port, 0);
    // An address the browser may reach, where nothing listens.
    options_.reachable_addresses = {"http://127.0.0.1:" + std::to_string(port) + "/"};
    StartPlatform(1);
    auto client = std::make_shared<TestClient>();
    std::vector<LoadError> errors;
    client->on_load_error = [&errors, this](const LoadError& error) {
        errors.push_back(error);
        platform_->QuitMessageLoop();
    };
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/missing?a=1&b=2";
    platform_->CreateBrowser(client, url);
    platform_->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, -102);
    EXPECT_EQ(errors[0].text, "ERR_CONNECTION_REFUSED");
    EXPECT_EQ(errors[0].url, url);
}

TEST_F(DevtoolsStreamingTest, DocumentOfAnotherSiteLoadsAfterItsRedirect) {
    tavtest::FakeHttpServer site;
    site.redirect("/start", "/page");
    site.reply("/page", 200,
               "<!doctype html><title>remote</title><script>"
               "location.href = 'http://webapps/web/back.html?from=' + document.title;</script>",
               "text/html");
    home().write("web/back.html", "<!doctype html><script>app.report(location.search);</script>");
    options_.reachable_addresses = {site.base_url()};
    StartPlatform(1);
    auto client = std::make_shared<TestClient>();
    std::vector<LoadError> errors;
    client->on_load_error = [&errors](const LoadError& error) { errors.push_back(error); };
    platform_->CreateBrowser(client, site.url("/start"));
    platform_->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);

    EXPECT_EQ(reports_->items(), std::vector<std::string>{"?from=remote"});
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace e2etest

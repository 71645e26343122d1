/*
 * Checks which messages TavMessageRouter hands to its delegates, and when. The delegates'
 * callbacks record what they hear, and the tests compare that record with the router's return
 * value. The message name, the URL of the sending frame and the source process decide whether a
 * message gets through; an OrderedLane can also delay it. The tests run the fake platform's queues
 * by hand, which lets them place an event between the sending of a message and its delivery.
 */
#include <gtest/gtest.h>

#include "platform/browser/fake/fake_platform.h"
#include "tavurin/bridge/ordered_lane.h"
#include "tavurin/bridge/tav_message_router.h"

namespace {

using tav::browser::BrowserClient;
using tav::browser::BrowserPtr;
using tav::browser::FakePlatform;
using tav::browser::FramePtr;
using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;

// The client handler's part: hands every renderer message to the router.
class RouterClient : public BrowserClient {
  public:
    // The router is kept by reference, so it must outlive the client and any browser that still
    // delivers messages to it.
    explicit RouterClient(TavMessageRouter& router) : router_(router) {}
    bool OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                  ProcessId source, const ProcessMessagePtr& message) override {
        results.push_back(router_.OnProcessMessageReceived(browser, frame, source, message));
        return results.back();
    }
    // The router's answers in order of delivery. A refused message leaves an entry too, which
    // shows that it did arrive.
    std::vector<bool> results;

  private:
    TavMessageRouter& router_;
};

// Sets up one router with two delegates that cover three names. Each callback writes to the same
// list under its own prefix, so an entry also tells which delegate took the message.
class MessageRouterTest : public ::testing::Test {
  protected:
    MessageRouterTest()
        : router_([this](TavMessageRouter::DelegateSet& set) {
              set.insert(std::make_shared<NamedMessageDelegate>(
                  std::vector<std::string>{"JsExt.GetVersion", "JsExt.CheckVersion"},
                  [this](const BrowserPtr&, const FramePtr& frame, const std::string& base,
                         const ProcessMessagePtr& message) {
                      EXPECT_TRUE(frame);
                      // An entry holds the base name, the full name and the argument count.
                      // "JsExt.CheckVersion#1" without arguments gives
                      // "version:JsExt.CheckVersion:JsExt.CheckVersion#1:0".
                      taken.push_back("version:" + base + ":" + message->GetName() + ":" +
                                      std::to_string(message->GetArgumentList().GetSize()));
                  }));
              set.insert(std::make_shared<NamedMessageDelegate>(
                  std::vector<std::string>{"JsExt.NetOnline"},
                  [this](const BrowserPtr&, const FramePtr&, const std::string& base,
                         const ProcessMessagePtr&) { taken.push_back("net:" + base); }));
              // The null entry must be neither counted nor called: three inserts give a
              // delegate_count() of 2.
              set.insert(nullptr);  // a registration that made nothing
          }) {}

    // Calls the router directly, past the client, so the source process can be chosen freely. Each
    // call makes its own browser for the URL and lets it settle before its main frame is used.
    bool Route(const std::string& url, const std::string& name,
               ProcessId source = ProcessId::kRenderer) {
        auto client = std::make_shared<RouterClient>(router_);
        auto browser = fake_.CreateBrowser(client, url);
        fake_.RunUntilIdle();
        return router_.OnProcessMessageReceived(browser, browser->main_frame(), source,
                                                ProcessMessage::Create(name));
    }

    FakePlatform fake_;
    // Declared before router_, so it is destroyed after the router whose delegates write to it.
    std::vector<std::string> taken;
    TavMessageRouter router_;
};

// The part before "#" selects the delegate and arrives as the base name, while the message keeps
// its full name and with it the callback id. Otherwise the comparison is exact: a longer, a
// shortened and a lower-case name all find no delegate.
TEST_F(MessageRouterTest, NamesAreMatchedExactlyOrWithACallbackId) {
    EXPECT_EQ(router_.delegate_count(), 2u);
    struct Case {
        const char* name;
        bool handled;
        const char* taken;
    };
    const Case cases[] = {
        {"JsExt.GetVersion", true, "version:JsExt.GetVersion:JsExt.GetVersion:0"},
        {"JsExt.GetVersion#6f1c2a9e-0000-4000-8000-000000000001", true,
         "version:JsExt.GetVersion:JsExt.GetVersion#6f1c2a9e-0000-4000-8000-000000000001:0"},
        {"JsExt.CheckVersion#1", true, "version:JsExt.CheckVersion:JsExt.CheckVersion#1:0"},
        {"JsExt.NetOnline", true, "net:JsExt.NetOnline"},
        {"JsExt.GetVersionX", false, ""},
        {"jsext.getversion", false, ""},
        {"JsExt.GetVersio", false, ""},
        {"Unknown.Message", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        taken.clear();
        EXPECT_EQ(Route("http://webapps/web/index.html", c.name), c.handled);
        EXPECT_EQ(taken.empty() ? "" : taken[0], c.taken);
        EXPECT_LE(taken.size(), 1u);
    }
}

TEST_F(MessageRouterTest, OnlyFrontEndFramesFromARendererReachTheDelegates) {
    struct Case {
        const char* url;
        bool handled;
    };
    // The front-end address must stand at the very start of the URL, in this case, and with the
    // slash after the host. That slash is what rules out "webappsx", and an address further along
    // in the URL does not count.
    const Case cases[] = {
        {"http://webapps/web/index.html", true},
        {"tavapp://webapps/web/exam/page.tpl?x=1", true},
        {"https://webapps/web/index.html", false},
        {"http://webappsx/web/index.html", false},
        {"http://evil.example/http://webapps/", false},
        {"HTTP://webapps/web/index.html", false},
        {"about:blank", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        taken.clear();
        EXPECT_EQ(Route(c.url, "JsExt.NetOnline"), c.handled);
        EXPECT_EQ(taken.size(), c.handled ? 1u : 0u);
    }
    taken.clear();
    // URL and name are both acceptable here, so the source process alone causes the refusal.
    EXPECT_FALSE(Route("http://webapps/web/index.html", "JsExt.NetOnline", ProcessId::kBrowser));
    EXPECT_TRUE(taken.empty());
}

TEST_F(MessageRouterTest, MessageOfAFrameThatIsGoneIsRefused) {
    auto client = std::make_shared<RouterClient>(router_);
    auto browser = fake_.CreateBrowser(client, "http://webapps/web/index.html");
    auto sub = browser->CreateSubFrame("http://webapps/web/inner.html");
    fake_.RunUntilIdle();

    auto message = ProcessMessage::Create("JsExt.GetVersion#1");
    message->GetArgumentList().SetString(0, "x");
    sub->SendProcessMessage(ProcessId::kBrowser, message);
    fake_.RunUntilIdle();
    // The first sending has been delivered by now. This second one is still on its way when the
    // frame is removed, so both go through the same steps and differ only in whether the frame
    // exists on arrival.
    sub->SendProcessMessage(ProcessId::kBrowser, message);
    browser->RemoveFrame(sub->GetIdentifier());
    fake_.RunPending(
        tav::browser::ThreadId::kRenderer);  // the frame goes before the UI thread runs
    fake_.RunUntilIdle();
    // The second message still reached the router, which answered false, and the list below shows
    // that no delegate heard it.
    EXPECT_EQ(client->results, (std::vector<bool>{true, false}));
    EXPECT_EQ(taken, (std::vector<std::string>{"version:JsExt.GetVersion:JsExt.GetVersion#1:1"}));
    EXPECT_FALSE(router_.OnProcessMessageReceived(browser, nullptr, ProcessId::kRenderer, message));
}

// Both delegates share one callback, so the count of 1 holds whichever of them the router asks
// first.
TEST(MessageRouterOrderTest, FirstDelegateThatTakesAMessageEndsTheSearch) {
    int calls = 0;
    auto greedy = [&](const BrowserPtr&, const FramePtr&, const std::string&,
                      const ProcessMessagePtr&) { ++calls; };
    TavMessageRouter router([&](TavMessageRouter::DelegateSet& set) {
        set.insert(
            std::make_shared<NamedMessageDelegate>(std::vector<std::string>{"JsExt.Same"}, greedy));
        set.insert(
            std::make_shared<NamedMessageDelegate>(std::vector<std::string>{"JsExt.Same"}, greedy));
    });
    FakePlatform fake;
    auto browser = fake.CreateBrowser(std::make_shared<BrowserClient>(), "http://webapps/");
    fake.RunUntilIdle();
    EXPECT_TRUE(router.OnProcessMessageReceived(browser, browser->main_frame(),
                                                ProcessId::kRenderer,
                                                ProcessMessage::Create("JsExt.Same")));
    EXPECT_EQ(calls, 1);
    // A router built without a registration function has no delegates and refuses what it is
    // offered.
    TavMessageRouter empty;
    EXPECT_EQ(empty.delegate_count(), 0u);
    EXPECT_FALSE(empty.OnProcessMessageReceived(browser, browser->main_frame(),
                                                ProcessId::kRenderer,
                                                ProcessMessage::Create("JsExt.Same")));
}

// A message that reads what the page's submissions write waits behind them only on the lane
// handed to this router; without one, or once it has expired, it is offered at once.
TEST(MessageRouterLaneTest, AReadingMessageWaitsOnlyOnTheLaneHandedIn) {
    FakePlatform fake;
    std::vector<std::string> heard;
    TavMessageRouter router([&](TavMessageRouter::DelegateSet& set) {
        set.insert(std::make_shared<NamedMessageDelegate>(
            std::vector<std::string>{"JsExt.ResultSubmit"},
            [&](const BrowserPtr&, const FramePtr&, const std::string& base,
                const ProcessMessagePtr&) { heard.push_back(base); }));
    });
    auto browser =
        fake.CreateBrowser(std::make_shared<RouterClient>(router), "http://webapps/web/index.html");
    fake.RunUntilIdle();
    auto send = [&] {
        return router.OnProcessMessageReceived(browser, browser->main_frame(), ProcessId::kRenderer,
                                               ProcessMessage::Create("JsExt.ResultSubmit"));
    };

    auto lane = tav::bridge::OrderedLane::Create();
    tav::bridge::OrderedLane::Done done;
    // The posted job stores its completion callback and does not call it, which keeps the lane of
    // this browser occupied until the test calls done(). The lane is addressed by browser id, so
    // the job must be posted under the id of the browser that sends the messages.
    ASSERT_TRUE(lane->Post(browser->GetIdentifier(),
                           {[&](tav::bridge::OrderedLane::Done d) { done = std::move(d); }, {}}));
    fake.RunPending(tav::browser::ThreadId::kNetwork);
    ASSERT_TRUE(done);
    ASSERT_EQ(lane->Pending(browser->GetIdentifier()), 1u);

    // A lane of which the router knows nothing holds nothing up.
    EXPECT_TRUE(send());
    EXPECT_EQ(heard.size(), 1u);

    router.SetSubmissionLane(lane);
    // True now means only that the message was accepted. The delegate has not heard it, and
    // running all queues does not change that while the job ahead is unfinished.
    EXPECT_TRUE(send());
    fake.RunUntilIdle();
    EXPECT_EQ(heard.size(), 1u);
    // Finishing the job frees the lane, and the waiting message is delivered once the queues run.
    done();
    fake.RunUntilIdle();
    EXPECT_EQ(heard.size(), 2u);

    // The router's hold on the lane does not keep it alive. After this the message is heard within
    // the call itself, with no queue run in between.
    lane.reset();
    EXPECT_TRUE(send());
    EXPECT_EQ(heard.size(), 3u);
}

}  // namespace

// The channel between the browser process and the renderer child, over a real socket pair:
// frames in order, large frames, calls with their replies, and a peer that goes away or never
// answers.
#include "platform/browser/devtools/renderer_channel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/cdp_json.h"

namespace {

using namespace tav::browser;
using namespace tav::browser::devtools;
using namespace std::chrono_literals;

// Collects the frames one end receives.
class Inbox {
  public:
    void Add(const ChannelDocument& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        cv_.notify_all();
    }
    void Closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return messages_.size() >= count; });
    }
    bool WaitClosed() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return closed_; });
    }
    std::vector<ChannelDocument> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<ChannelDocument> messages_;
    bool closed_ = false;
};

struct Pair {
    tav::UniqueFd a;
    tav::UniqueFd b;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a.reset(fds[0]);
        b.reset(fds[1]);
    }
};

std::unique_ptr<RendererChannel> MakeChannel(tav::UniqueFd fd, Inbox& inbox) {
    auto channel = std::make_unique<RendererChannel>(
        std::move(fd), [&inbox](const ChannelDocument& m) { inbox.Add(m); },
        [&inbox] { inbox.Closed(); });
    channel->Start();
    return channel;
}

TEST(RendererChannelTest, FramesArriveInOrderAndLargeOnesWhole) {
    Pair pair;
    Inbox a_in, b_in;
    auto a = MakeChannel(std::move(pair.a), a_in);
    auto b = MakeChannel(std::move(pair.b), b_in);

    // Larger than any socket buffer, with bytes JSON must escape and bytes that are no UTF-8.
    std::string big(3u << 20, 'x');
    big[0] = '"';
    big[1] = '\0';
    big[2] = '\xB2';
    big[big.size() - 1] = '\n';
    ASSERT_TRUE(a->Send(JsonObject().Add("t", "first").Text()));
    ASSERT_TRUE(a->Send(JsonObject().Add("t", "big").Add("text", big).Text()));
    ASSERT_TRUE(a->Send(JsonObject().Add("t", "last").Text()));
    ASSERT_TRUE(b_in.WaitFor(3));
    auto got = b_in.messages();
    EXPECT_EQ(GetString(*got[0], "t"), "first");
    EXPECT_EQ(GetString(*got[1], "t"), "big");
    EXPECT_EQ(GetString(*got[1], "text"), big);
    EXPECT_EQ(GetString(*got[2], "t"), "last");

    // A frame over the limit is refused, and the connection stays usable.
    EXPECT_FALSE(a->Send(std::string(kMaxChannelFrame + 1, ' ')));
    EXPECT_FALSE(a->closed());
}

TEST(RendererChannelTest, CallsGetTheirOwnRepliesFromAnotherThread) {
    Pair pair;
    Inbox a_in, b_in;
    auto a = MakeChannel(std::move(pair.a), a_in);
    RendererChannel* b_ptr = nullptr;
    // The answering side replies from its handler, in reverse order of two calls.
    auto b = std::make_unique<RendererChannel>(
        std::move(pair.b),
        [&](const ChannelDocument& m) {
            const auto* body = GetObject(*m, "body");
            ASSERT_NE(body, nullptr);
            const int64_t n = GetInt(*body, "n");
            b_ptr->Reply(GetInt(*m, "id"), JsonObject().Add("twice", n * 2).Text());
        },
        [] {});
    b_ptr = b.get();
    b->Start();

    std::vector<std::thread> callers;
    std::vector<int64_t> answers(8, -1);
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&, i] {
            ChannelReply reply = a->Call(JsonObject().Add("n", i).Text(), 5000ms);
            if (reply.ok()) answers[i] = GetInt(*reply.body, "twice");
        });
    }
    for (auto& t : callers) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(answers[i], i * 2);
}

// The reply handler of a call runs on the reader as the reply comes: before the call returns
// and before the frame the peer sent after the reply is handled.
TEST(RendererChannelTest, ReplyHandlerRunsOnTheReaderBeforeLaterFrames) {
    Pair pair;
    Inbox a_in;
    auto a = MakeChannel(std::move(pair.a), a_in);
    RendererChannel* b_ptr = nullptr;
    auto b = std::make_unique<RendererChannel>(
        std::move(pair.b),
        [&](const ChannelDocument& m) {
            b_ptr->Reply(GetInt(*m, "id"), JsonObject().Add("answer", 42).Text());
            b_ptr->Send(JsonObject().Add("t", "after").Text());
        },
        [] {});
    b_ptr = b.get();
    b->Start();

    std::vector<std::string> order;  // written by the reader only, read after the call
    bool on_reader = false;
    ChannelReply reply =
        a->Call(JsonObject().Add("n", 1).Text(), 5000ms, [&](const ChannelReply& r) {
            on_reader = a->OnReaderThread();
            order.push_back("reply " + std::to_string(GetInt(*r.body, "answer")) +
                            ", frames seen " + std::to_string(a_in.messages().size()));
        });
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(GetInt(*reply.body, "answer"), 42);
    EXPECT_TRUE(on_reader);
    EXPECT_EQ(order, std::vector<std::string>{"reply 42, frames seen 0"});
    ASSERT_TRUE(a_in.WaitFor(1));
    EXPECT_EQ(GetString(*a_in.messages()[0], "t"), "after");
}

// A handler that runs its work at once on the reader (the renderer child does, when its
// renderer thread is idle) may call the peer: the call reads its own reply, and the frames the
// peer sent before the reply reach the handler first, those after it later. When the peer goes
// away instead, the call ends at once and the end is told once.
TEST(RendererChannelTest, ACallOnTheReaderReadsItsOwnReplyAndFramesKeepTheirOrder) {
    for (const bool peer_goes : {false, true}) {
        SCOPED_TRACE(peer_goes ? "the peer goes away" : "the peer answers");
        Pair pair;
        Inbox a_in, b_in;
        std::vector<std::string> seen;  // written by a's reader only
        RendererChannel* a_ptr = nullptr;
        auto a = std::make_unique<RendererChannel>(
            std::move(pair.a),
            [&](const ChannelDocument& m) {
                const std::string t = GetString(*m, "t");
                if (t == "ask") {
                    ChannelReply r = a_ptr->Call(JsonObject().Add("q", 1).Text(), 20000ms);
                    seen.push_back(r.ok() ? "reply " + std::to_string(GetInt(*r.body, "answer"))
                                          : "no reply");
                } else {
                    seen.push_back(t);
                }
                a_in.Add(m);
            },
            [&a_in] { a_in.Closed(); });
        a_ptr = a.get();
        a->Start();
        RendererChannel* b_ptr = nullptr;
        auto b = std::make_unique<RendererChannel>(
            std::move(pair.b),
            [&](const ChannelDocument& m) {
                if (GetString(*m, "t") != "call") return;
                if (peer_goes) {
                    b_in.Add(m);  // the test ends this side now
                    return;
                }
                b_ptr->Send(JsonObject().Add("t", "before").Text());
                b_ptr->Reply(GetInt(*m, "id"), JsonObject().Add("answer", 7).Text());
                b_ptr->Send(JsonObject().Add("t", "after").Text());
            },
            [] {});
        b_ptr = b.get();
        b->Start();

        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(b->Send(JsonObject().Add("t", "ask").Text()));
        if (peer_goes) {
            ASSERT_TRUE(b_in.WaitFor(1));
            b.reset();
            ASSERT_TRUE(a_in.WaitClosed());
            ASSERT_TRUE(a_in.WaitFor(1));
            EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
            a.reset();
            EXPECT_EQ(seen, std::vector<std::string>{"no reply"});
        } else {
            ASSERT_TRUE(a_in.WaitFor(3));
            a.reset();
            EXPECT_EQ(seen, (std::vector<std::string>{"before", "reply 7", "after"}));
        }
    }
}

// A handler that hands the reading on may take long and even wait for this channel's replies:
// the frames behind it are read and handled meanwhile, in their order, by the channel's second
// thread. While both threads are taken no third one reads; once the handler has returned, its
// thread reads again and can take a hand-off in turn. The channel then stops cleanly.
TEST(RendererChannelTest, AHandlerThatHandedTheReadingOnMayWaitWhileTheFramesBehindItGoOn) {
    Pair pair;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> seen;
    bool later_seen = false;
    auto note = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(text);
        if (text == "later") later_seen = true;
        cv.notify_all();
    };
    RendererChannel* a_ptr = nullptr;
    auto a = std::make_unique<RendererChannel>(
        std::move(pair.a),
        [&](const ChannelDocument& m) {
            const std::string t = GetString(*m, "t");
            if (t == "long") {
                const bool handed = a_ptr->HandOffReading();
                bool later = false;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    later = cv.wait_for(lock, 10s, [&] { return later_seen; });
                }
                // Its reply is read by the other thread.
                ChannelReply r = a_ptr->Call(JsonObject().Add("q", 1).Text(), 10000ms);
                note("long: handed on " + std::to_string(handed) + ", later seen " +
                     std::to_string(later) + ", " +
                     (r.ok() ? "reply " + std::to_string(GetInt(*r.body, "answer")) : "no reply"));
            } else if (t == "busy" || t == "again") {
                note(t + ": handed on " + std::to_string(a_ptr->HandOffReading()));
            } else {
                note(t);
            }
        },
        [] {});
    a_ptr = a.get();
    a->Start();
    RendererChannel* b_ptr = nullptr;
    Inbox b_in;
    auto b = std::make_unique<RendererChannel>(
        std::move(pair.b),
        [&](const ChannelDocument& m) {
            if (GetString(*m, "t") == "call")
                b_ptr->Reply(GetInt(*m, "id"), JsonObject().Add("answer", 7).Text());
        },
        [] {});
    b_ptr = b.get();
    b->Start();

    auto wait_seen = [&](std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, 20s, [&] { return seen.size() >= count; });
    };
    for (const char* t : {"long", "busy", "later"})
        ASSERT_TRUE(b->Send(JsonObject().Add("t", t).Text()));
    ASSERT_TRUE(wait_seen(3));
    EXPECT_EQ(seen, (std::vector<std::string>{"busy: handed on 0", "later",
                                              "long: handed on 1, later seen 1, reply 7"}));
    // The first thread is back (soon after its handler returned): a hand-off works again.
    bool again = false;
    for (std::size_t i = 0; i < 200 && !again; ++i) {
        ASSERT_TRUE(b->Send(JsonObject().Add("t", "again").Text()));
        ASSERT_TRUE(wait_seen(4 + i));
        std::lock_guard<std::mutex> lock(mutex);
        again = seen.back() == "again: handed on 1";
        if (!again) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(again);
    const std::size_t before = seen.size();
    for (const char* t : {"after", "last"}) ASSERT_TRUE(b->Send(JsonObject().Add("t", t).Text()));
    ASSERT_TRUE(wait_seen(before + 2));
    a.reset();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"after", "last"}));
}

TEST(RendererChannelTest, PeerGoneOrSilentEndsTheCallInBoundedTime) {
    {
        // The peer reads the call and dies without answering.
        Pair pair;
        Inbox a_in;
        auto a = MakeChannel(std::move(pair.a), a_in);
        tav::UniqueFd peer = std::move(pair.b);
        std::thread killer([&peer] {
            char buffer[256];
            ssize_t n = ::read(peer.get(), buffer, sizeof buffer);
            EXPECT_GT(n, 0);
            peer.reset();
        });
        const auto start = std::chrono::steady_clock::now();
        ChannelReply reply = a->Call(JsonObject().Add("t", "native").Text(), 30000ms);
        killer.join();
        EXPECT_FALSE(reply.ok());
        EXPECT_FALSE(reply.error.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_TRUE(a_in.WaitClosed());
        EXPECT_TRUE(a->closed());
        // Later calls and sends fail at once.
        EXPECT_FALSE(a->Call("{}", 30000ms).ok());
        EXPECT_FALSE(a->Send("{}"));
    }
    {
        // The peer is there but never answers: the limit ends the wait.
        Pair pair;
        Inbox a_in, b_in;
        auto a = MakeChannel(std::move(pair.a), a_in);
        auto b = MakeChannel(std::move(pair.b), b_in);
        ChannelReply reply = a->Call("{}", 200ms);
        EXPECT_FALSE(reply.ok());
        EXPECT_NE(reply.error.find("in time"), std::string::npos);
        // A late reply to the abandoned call is dropped; the channel goes on.
        ASSERT_TRUE(b_in.WaitFor(1));
        EXPECT_TRUE(b->Reply(GetInt(*b_in.messages()[0], "id"), "{}"));
        EXPECT_TRUE(a->Send(JsonObject().Add("t", "after").Text()));
        ASSERT_TRUE(b_in.WaitFor(2));
        EXPECT_FALSE(a->closed());
    }
}

TEST(RendererChannelTest, ALengthOverTheLimitEndsTheConnection) {
    Pair pair;
    Inbox a_in;
    auto a = MakeChannel(std::move(pair.a), a_in);
    const unsigned char header[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(::write(pair.b.get(), header, sizeof header), 4);
    EXPECT_TRUE(a_in.WaitClosed());
    EXPECT_TRUE(a->closed());
}

// A frame whose number the library's full-precision reader cannot take ("Infe91": it asserts)
// is dropped like any frame that does not parse, and the frames after it arrive.
TEST(RendererChannelTest, AFrameTheReaderChokesOnIsDroppedAndTheNextArrives) {
    Pair pair;
    Inbox a_in;
    auto a = MakeChannel(std::move(pair.a), a_in);
    for (const std::string& body :
         {std::string(R"({"t":"message","args":[NaN,Infe91]})"), std::string(R"({"t":"last"})")}) {
        const uint32_t length = htonl(static_cast<uint32_t>(body.size()));
        ASSERT_EQ(::write(pair.b.get(), &length, sizeof length), 4);
        ASSERT_EQ(::write(pair.b.get(), body.data(), body.size()),
                  static_cast<ssize_t>(body.size()));
    }
    ASSERT_TRUE(a_in.WaitFor(1));
    EXPECT_EQ(GetString(*a_in.messages()[0], "t"), "last");
    EXPECT_FALSE(a->closed());
}

// Numbers cross the channel exactly: every double comes back with all its bits, also those
// whose shortest text the default parse of the library reads one unit off.
TEST(RendererChannelTest, NumbersCrossTheChannelExactly) {
    const double numbers[] = {9.3741e91,
                              0.1,
                              1.0 / 3,
                              5e-324,
                              2.2250738585072014e-308,
                              1.7976931348623157e308,
                              -123456789.12345678,
                              3e9,
                              6.02214076e23,
                              1e-7};
    ListValue list;
    for (std::size_t i = 0; i < std::size(numbers); ++i) list.SetDouble(i, numbers[i]);
    Pair pair;
    Inbox a_in, b_in;
    auto a = MakeChannel(std::move(pair.a), a_in);
    auto b = MakeChannel(std::move(pair.b), b_in);
    ASSERT_TRUE(
        a->Send(JsonObject().Add("t", "message").Raw("args", ListValueToJson(list)).Text()));
    ASSERT_TRUE(b_in.WaitFor(1));
    const auto got = b_in.messages();
    auto args = got[0]->FindMember("args");
    ASSERT_NE(args, got[0]->MemberEnd());
    const ListValue back = ListValueFromJson(args->value);
    ASSERT_EQ(back.GetSize(), std::size(numbers));
    for (std::size_t i = 0; i < std::size(numbers); ++i)
        EXPECT_EQ(back.GetDouble(i), numbers[i]) << ListValueToJson(back);
}

TEST(RendererChannelTest, ListValuesKeepTheirTypes) {
    ListValue inner;
    inner.SetString(0, "in");
    inner.SetDouble(1, 0.5);
    ListValue list;
    list.SetNull(0);
    list.SetBool(1, true);
    list.SetInt(2, -7);
    list.SetDouble(3, 2.0);  // a whole double stays a double
    list.SetDouble(4, 3e9);  // beyond int32
    list.SetString(5, std::string("a\0\xB2\"", 4));
    list.SetList(6, inner);
    list.SetDouble(7, INFINITY);

    rapidjson::Document parsed;
    const std::string json = ListValueToJson(list);
    parsed.Parse<rapidjson::kParseNanAndInfFlag>(json.data(), json.size());
    ASSERT_FALSE(parsed.HasParseError()) << json;
    ListValue back = ListValueFromJson(parsed);
    EXPECT_EQ(back, list);
    EXPECT_EQ(back.GetType(3), ValueType::kDouble);
    EXPECT_EQ(back.GetType(4), ValueType::kDouble);
    EXPECT_EQ(back.GetString(5), std::string("a\0\xB2\"", 4));
    EXPECT_TRUE(std::isinf(back.GetDouble(7)));

    // What is not a list gives an empty one.
    rapidjson::Document object;
    object.Parse("{\"a\":1}");
    EXPECT_EQ(ListValueFromJson(object).GetSize(), 0u);
}

}  // namespace

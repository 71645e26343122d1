// The DevTools protocol connection over a socket pair, with the test playing the browser:
// messages cut into pieces or several in one write arrive whole and in order, replies find
// their commands, and the Base64 the protocol carries bodies in.
#include "platform/browser/devtools/cdp_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/cdp_json.h"

namespace {

using namespace tav::browser::devtools;
using namespace std::chrono_literals;

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The next message the browser end reads (up to its NUL).
std::string ReadMessage(int fd) {
    std::string text;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\0') text.push_back(c);
    return text;
}

TEST(CdpConnectionTest, MessagesInPiecesOrTogetherArriveWholeAndInOrder) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int browser = fds[1];
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;
    CdpConnection connection(
        tav::UniqueFd(fds[0]),
        [&](const CdpMessage& event) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event.method + ":" + GetString(*event.value, "text").substr(0, 8) +
                             ":" + std::to_string(GetString(*event.value, "text").size()) + ":" +
                             event.session_id);
            cv.notify_all();
        },
        [] {});
    connection.Start();

    // A command and its reply, which carries a value and finds its callback.
    std::string result;
    std::thread command([&] {
        CdpMessage reply =
            connection.SendAndWait("Test.echo", JsonObject().Add("x", "a\"b").Text(), "S1", 5000ms);
        result = reply.ok() ? GetString(*reply.value, "x") : "error " + reply.error;
    });
    const std::string sent = ReadMessage(browser);
    rapidjson::Document parsed;
    parsed.Parse(sent.c_str());
    ASSERT_TRUE(parsed.IsObject()) << sent;
    EXPECT_EQ(GetString(parsed, "method"), "Test.echo");
    EXPECT_EQ(GetString(parsed, "sessionId"), "S1");
    ASSERT_NE(GetObject(parsed, "params"), nullptr);
    EXPECT_EQ(GetString(*GetObject(parsed, "params"), "x"), "a\"b");
    ASSERT_TRUE(WriteAll(browser, JsonObject()
                                          .Add("id", GetInt(parsed, "id"))
                                          .Raw("result", JsonObject().Add("x", "back").Text())
                                          .Text() +
                                      std::string(1, '\0')));
    command.join();
    EXPECT_EQ(result, "back");

    // A large event written in small pieces, then two small ones in one write.
    const std::string big =
        JsonObject()
            .Add("method", "Test.big")
            .Raw("params", JsonObject().Add("text", std::string(300000, 'y')).Text())
            .Text() +
        std::string(1, '\0');
    for (std::size_t at = 0; at < big.size(); at += 1000) {
        ASSERT_TRUE(WriteAll(browser, big.substr(at, 1000)));
        if (at % 50000 == 0) std::this_thread::sleep_for(1ms);
    }
    std::string two;
    for (const char* method : {"Test.one", "Test.two"}) {
        two += JsonObject()
                   .Add("method", method)
                   .Raw("params", JsonObject().Add("text", "small").Text())
                   .Add("sessionId", "S2")
                   .Text();
        two.push_back('\0');
    }
    ASSERT_TRUE(WriteAll(browser, two));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return events.size() >= 3; }));
        EXPECT_EQ(events, (std::vector<std::string>{"Test.big:yyyyyyyy:300000:",
                                                    "Test.one:small:5:S2", "Test.two:small:5:S2"}));
    }
    connection.Stop();
    ::close(browser);
}

// Chromium's messages are outside text like any other: a reply nested too deep to be read
// still ends its command (with an error, when it comes rather than at its time limit), nothing
// recurses on its nesting, and an event with a page string that held a lone surrogate (which
// Chromium writes as an escape) arrives with U+FFFD in its place instead of being dropped.
TEST(CdpConnectionTest, RepliesTooDeepEndTheirCommandAndLoneSurrogatesArrive) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int browser = fds[1];
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;
    CdpConnection connection(
        tav::UniqueFd(fds[0]),
        [&](const CdpMessage& event) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(GetString(*event.value, "text"));
            cv.notify_all();
        },
        [] {});
    connection.Start();

    std::string result;
    std::thread command([&] {
        CdpMessage reply = connection.SendAndWait("Runtime.evaluate", "{}", "S", 60000ms);
        result = reply.ok() ? "answered" : "error " + reply.error;
    });
    const std::string sent = ReadMessage(browser);
    rapidjson::Document parsed;
    parsed.Parse(sent.c_str());
    ASSERT_TRUE(parsed.IsObject()) << sent;
    const std::string deep(300000, '[');
    ASSERT_TRUE(WriteAll(browser, "{\"id\":" + std::to_string(GetInt(parsed, "id")) +
                                      ",\"result\":{\"value\":" + deep + std::string(300000, ']') +
                                      "}}" + std::string(1, '\0')));
    command.join();
    // Not "timed out": the command ended when its reply came.
    EXPECT_EQ(result, "error malformed reply");

    ASSERT_TRUE(WriteAll(browser, R"({"method":"Test.log","params":{"text":"half \ud83d"}})" +
                                      std::string(1, '\0')));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !events.empty(); }));
        EXPECT_EQ(events[0], "half \xEF\xBF\xBD");
    }
    connection.Stop();
    ::close(browser);
}

// Chromium refuses a command with a string that is not UTF-8: such bytes leave as U+FFFD, and
// the command with the rest of its text arrives.
TEST(CdpConnectionTest, CommandsAreSentAsValidUtf8) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int browser = fds[1];
    CdpConnection connection(
        tav::UniqueFd(fds[0]), [](const CdpMessage&) {}, [] {});
    connection.Start();
    ASSERT_NE(connection.Send("Runtime.callFunctionOn",
                              JsonObject().Add("text", "GBK \xD6\xD0 and \xE4\xB8\xAD").Text()),
              0);
    const std::string sent = ReadMessage(browser);
    rapidjson::Document parsed;
    parsed.Parse(sent.c_str());
    ASSERT_TRUE(parsed.IsObject()) << sent;
    ASSERT_NE(GetObject(parsed, "params"), nullptr);
    EXPECT_EQ(GetString(*GetObject(parsed, "params"), "text"),
              "GBK \xEF\xBF\xBD\xEF\xBF\xBD and \xE4\xB8\xAD");
    connection.Stop();
    ::close(browser);
}

TEST(CdpJsonTest, Base64RoundTripsEveryLengthAndByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(plain), encoded) << encoded;
        EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

}  // namespace

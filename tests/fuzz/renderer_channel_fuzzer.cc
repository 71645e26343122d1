// The socket-pair protocol between the browser process and its renderer child: fuzzed bytes
// arrive on the channel as the peer's stream (length-prefixed JSON frames) while a call waits
// for its reply. Every message the channel hands on is read as the handlers read it (list
// values of "args"), calls are answered, and the channel must end cleanly when the peer does.
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/browser/devtools/renderer_channel.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using tav::browser::devtools::ChannelDocument;
using tav::browser::devtools::RendererChannel;

void ReadMessage(RendererChannel& channel, const rapidjson::Document& message) {
    for (const char* name : {"args", "body", "list"}) {
        auto it = message.FindMember(name);
        if (it == message.MemberEnd() || !it->value.IsArray()) continue;
        const tav::browser::ListValue list = tav::browser::devtools::ListValueFromJson(it->value);
        const std::string json = tav::browser::devtools::ListValueToJson(list);
        // What the channel writes must read back to the same text.
        rapidjson::Document again;
        again.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(
            json.c_str(), json.size());
        tavfuzz::Check(!again.HasParseError() && again.IsArray(),
                       "a list written as bad JSON: " + json);
        const std::string twice = tav::browser::devtools::ListValueToJson(
            tav::browser::devtools::ListValueFromJson(again));
        tavfuzz::Check(twice == json,
                       "a list that changes on the way back: " + json + " / " + twice);
    }
    auto t = message.FindMember("t");
    auto id = message.FindMember("id");
    if (t != message.MemberEnd() && t->value.IsString() &&
        std::string(t->value.GetString()) == "call" && id != message.MemberEnd() &&
        id->value.IsInt64()) {
        channel.Reply(id->value.GetInt64(), "{\"ok\":true}");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    tavfuzz::Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    tav::UniqueFd peer(fds[1]);

    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;
    RendererChannel* self = nullptr;
    RendererChannel channel(
        tav::UniqueFd(fds[0]),
        [&self](const ChannelDocument& message) { ReadMessage(*self, *message); },
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            cv.notify_all();
        });
    self = &channel;
    channel.Start();

    // A call that waits for its reply (id 1) while the peer's bytes arrive.
    std::thread caller([&channel] {
        auto reply = channel.Call("{\"op\":\"x\"}", std::chrono::milliseconds(2000));
        if (reply.ok()) tavfuzz::Check(reply.body->IsObject(), "a reply body that is no object");
    });

    // The peer reads what the channel sends (the call, answers) so that nothing blocks.
    std::thread drain([fd = peer.get()] {
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    });

    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(peer.get(), data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::shutdown(peer.get(), SHUT_WR);
    {
        std::unique_lock<std::mutex> lock(mutex);
        tavfuzz::Check(cv.wait_for(lock, std::chrono::seconds(10), [&] { return closed; }),
                       "the channel did not see the peer go");
    }
    caller.join();
    channel.Stop();
    drain.join();
    return 0;
}

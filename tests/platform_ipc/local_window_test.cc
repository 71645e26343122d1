/*
 * Checks the local window: a Unix stream socket in the folder named by TAV_RUNTIME_DIR, found by
 * class, title and an optional scope. A sender looks the window up, sends a 64-bit number with
 * some bytes, and waits for the number that the window's handler returns. The handler runs while
 * the test's own thread is blocked in the send, so what it shares with the test is locked or
 * atomic. The tests cover lookup, limits, user checks, timeouts and broken peers, with a fresh
 * runtime folder for each test.
 */
#include "platform/ipc/local_window.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ipc/exam_message.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using tav::FindLocalWindow;
using tav::LocalWindow;
using tav::LocalWindowOptions;
using tav::LocalWindowPid;
using tav::SendCopyData;
using tav::SendCopyDataTo;
using tav::SendResult;
using tav::SendStatus;

constexpr char kClass[] = "TAVEXAMPROTECTEDU";
constexpr char kTitle[] = "TavExamProtectEdu-OSS";

struct Received {
    uint64_t dw_data;
    std::string bytes;
};

// Keeps what a window receives; answers with the record's size plus 7.
class Collector {
  public:
    // The handler keeps a pointer to this object, so the collector must outlive the window. Adding
    // 7 makes the answer to an empty record 7, which cannot be mistaken for a reply of 0.
    tav::CopyDataHandler handler() {
        return [this](const tav::CopyData& data) -> int64_t {
            std::lock_guard lock(mutex_);
            records_.push_back({data.dw_data, std::string(data.bytes)});
            return static_cast<int64_t>(data.bytes.size()) + 7;
        };
    }
    // Returns a copy made under the lock, so a test can read it while the window is still serving.
    std::vector<Received> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

  private:
    std::mutex mutex_;
    std::vector<Received> records_;
};

class LocalWindowTest : public ::testing::Test {
  protected:
    std::unique_ptr<LocalWindow> MakeWindow(const char* cls, const char* title,
                                            tav::CopyDataHandler handler,
                                            const tav::LocalWindowOptions& options = {}) {
        // A failure is only noted here, because the ASSERT macros need a function that returns
        // void. The caller gets the null pointer and has to check it.
        std::string error;
        auto window = LocalWindow::Create(cls, title, std::move(handler), &error, options);
        EXPECT_NE(window, nullptr) << error;
        return window;
    }

    // Must come before env_, whose initializer reads this path. Windows are locals of the test
    // bodies, so they are gone before the folder and the collector are.
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv env_{"TAV_RUNTIME_DIR", runtime_.path().string()};
    Collector collector_;
};

TEST_F(LocalWindowTest, RecordsArriveWithTheirDwDataAndBytes) {
    auto window = MakeWindow(kClass, kTitle, collector_.handler());
    ASSERT_NE(window, nullptr);
    std::string all_bytes;
    // Holds every byte value once, so a zero or a high byte treated specially on the way would
    // show.
    for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
    struct Case {
        uint64_t dw_data;
        std::string bytes;
    };
    const Case cases[] = {
        {tav::kCopyDataExamMessage, tav::WriteExamMessage(0, 1, "{\"userId\":7}")},
        {tav::kCopyDataClientClosed, ""},
        {890, std::string("a\0b\0c\0\0\0", 8)},  // a UTF-16 token with its terminator
        {UINT64_MAX, all_bytes},
        {0, std::string(300000, 'z')},  // more than a socket buffer holds at once
    };
    for (const auto& c : cases) {
        const auto result = SendCopyDataTo(kClass, kTitle, c.dw_data, c.bytes, 5s);
        ASSERT_EQ(result.status, SendStatus::kDelivered) << c.dw_data;
        EXPECT_EQ(result.reply, static_cast<int64_t>(c.bytes.size()) + 7);
    }
    // No waiting is needed: each send came back as delivered with the handler's own reply, so its
    // record was stored before that.
    const auto got = collector_.records();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].dw_data, cases[i].dw_data) << i;
        EXPECT_EQ(got[i].bytes, cases[i].bytes) << i;
    }
}

TEST_F(LocalWindowTest, LookupIgnoresLetterCase) {
    auto window = MakeWindow(kClass, "TavExamProtectEdu-SCORE", collector_.handler());
    ASSERT_NE(window, nullptr);
    for (const char* title :
         {"TavExamProtectEdu-Score", "TAVEXAMPROTECTEDU-SCORE", "tavexamprotectedu-score"}) {
        const auto found = FindLocalWindow(kClass, title);
        ASSERT_TRUE(found.has_value()) << title;
        // Each spelling must lead to the same socket, not merely to some window.
        EXPECT_EQ(found->socket_path, window->socket_path());
    }
    EXPECT_TRUE(FindLocalWindow("tavExamProtectEdu", "TavExamProtectEdu-Score").has_value());
    EXPECT_FALSE(FindLocalWindow(kClass, "TavExamProtectEdu-OSS").has_value());
    EXPECT_FALSE(FindLocalWindow("TAVCLIENTEDU", "TavExamProtectEdu-Score").has_value());
    // A second live window of the same name (in any case) is refused.
    std::string error;
    // The name is taken although the case differs. The refusal comes as a null window with a text
    // in error.
    EXPECT_EQ(LocalWindow::Create(kClass, "tavexamprotectedu-score", nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Windows of one class and title in two scopes (the companions of two data folders) are two
// windows; the scope is compared exactly, letter case included.
TEST_F(LocalWindowTest, ScopesKeepWindowsOfOneNameApart) {
    LocalWindowOptions options;
    options.scope = "/home/a/.local/share/tavclientedu";
    auto a = LocalWindow::Create(kClass, kTitle, collector_.handler(), nullptr, options);
    ASSERT_NE(a, nullptr);
    options.scope = "/home/A/.local/share/tavclientedu";
    auto b = LocalWindow::Create(kClass, kTitle, collector_.handler(), nullptr, options);
    ASSERT_NE(b, nullptr);
    // A window without a scope is a third one beside the two scoped ones, and a lookup without a
    // scope finds just this one.
    auto none = LocalWindow::Create(kClass, kTitle, collector_.handler());
    ASSERT_NE(none, nullptr);
    EXPECT_NE(a->socket_path(), b->socket_path());
    EXPECT_EQ(FindLocalWindow(kClass, kTitle, "/home/a/.local/share/tavclientedu")->socket_path,
              a->socket_path());
    EXPECT_EQ(FindLocalWindow(kClass, kTitle)->socket_path, none->socket_path());
    EXPECT_FALSE(FindLocalWindow(kClass, kTitle, "/home/c").has_value());
    // The windows live in the test's own process, so the pid is its own.
    EXPECT_EQ(LocalWindowPid(kClass, kTitle, "/home/A/.local/share/tavclientedu"), ::getpid());
    const SendResult sent = SendCopyDataTo(kClass, kTitle, 2024, "to b", std::chrono::seconds(5),
                                           "/home/A/.local/share/tavclientedu");
    ASSERT_TRUE(sent.ok());
    // All three windows share one collector, so a count of 1 shows that the record went to a
    // single window.
    ASSERT_EQ(collector_.records().size(), 1u);
    EXPECT_EQ(collector_.records()[0].bytes, "to b");
}

TEST_F(LocalWindowTest, CaseFoldingWorksOnCharactersNotBytes) {
    // In GBK, 0x81 0x41 and 0x81 0x61 are two different characters whose trailing bytes are
    // "A" and "a"; folding bytes would make them one window. "\xd6\xd0" is a Chinese character.
    auto upper = MakeWindow(kClass, "\x81\x41-\xd6\xd0X", collector_.handler());
    ASSERT_NE(upper, nullptr);
    EXPECT_FALSE(FindLocalWindow(kClass, "\x81\x61-\xd6\xd0X").has_value());
    // The final X is a real letter and still folds, right after a two-byte character that must
    // not.
    EXPECT_TRUE(FindLocalWindow(kClass, "\x81\x41-\xd6\xd0x").has_value());
    // If the two names folded to one, this window would be refused as a second one of the same
    // name.
    auto lower = MakeWindow(kClass, "\x81\x61-\xd6\xd0X", collector_.handler());
    EXPECT_NE(lower, nullptr);
}

TEST_F(LocalWindowTest, MissingOrGoneWindowIsNotFound) {
    EXPECT_FALSE(FindLocalWindow(kClass, kTitle).has_value());
    auto result = SendCopyDataTo(kClass, kTitle, 2024, "x", 1s);
    EXPECT_EQ(result.status, SendStatus::kNotFound);

    auto window = MakeWindow(kClass, kTitle, collector_.handler());
    ASSERT_NE(window, nullptr);
    // Looked up while the window lives and used again after it is gone, to show that a stale
    // target gives kNotFound.
    const auto target = FindLocalWindow(kClass, kTitle);
    ASSERT_TRUE(target.has_value());
    const std::string path = window->socket_path();
    window.reset();
    // The window removes its socket file when it is destroyed, so access has to fail here.
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "socket left behind";
    EXPECT_FALSE(FindLocalWindow(kClass, kTitle).has_value());
    EXPECT_EQ(SendCopyData(*target, 2024, "x", 1s).status, SendStatus::kNotFound);
    EXPECT_TRUE(collector_.records().empty());
}

TEST_F(LocalWindowTest, SocketOfACrashedWindowIsNoWindowAndIsReplaced) {
    // A process that died leaves its socket file without a listener.
    const std::string path = tav::LocalWindowSocketPath(kClass, kTitle);
    {
        // Bound but never set to listen. Closing the descriptor at the end of the block does not
        // remove the file, which leaves the same trace as a crash.
        tav::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy stops one byte short, so the last byte stays zero from the initialization;
        // strncpy adds no zero when it cuts a text.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);
    EXPECT_FALSE(FindLocalWindow(kClass, kTitle).has_value());
    EXPECT_EQ(SendCopyDataTo(kClass, kTitle, 1, "x", 1s).status, SendStatus::kNotFound);

    // Binding to a path that exists fails, so the dead socket file has to be cleared away before
    // the new window can take its place.
    auto window = MakeWindow(kClass, kTitle, collector_.handler());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(SendCopyDataTo(kClass, kTitle, 1, "x", 5s).ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write the new socket file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LocalWindowTest, RecordsAboveTheLimitAreRefused) {
    tav::LocalWindowOptions options;
    // The limit is inclusive: 64 bytes are delivered and 65 are refused.
    options.max_record_size = 64;
    auto window = MakeWindow(kClass, kTitle, collector_.handler(), options);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendCopyDataTo(kClass, kTitle, 1, std::string(64, 'a'), 5s).status,
              SendStatus::kDelivered);
    EXPECT_EQ(SendCopyDataTo(kClass, kTitle, 2, std::string(65, 'b'), 5s).status,
              SendStatus::kRefused);
    // Larger than the socket buffers: the refusal must still come back, not a hang or a failure.
    EXPECT_EQ(SendCopyDataTo(kClass, kTitle, 3, std::string(4 << 20, 'c'), 5s).status,
              SendStatus::kRefused);
    const auto got = collector_.records();
    // Only the 64-byte record reached the handler; the two refused ones did not, not even in part.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].dw_data, 1u);
}

TEST_F(LocalWindowTest, SendersOfAnotherUserAreDropped) {
    tav::LocalWindowOptions options;
    // An id that is not the test's own, so the test's sends come from the wrong user as far as the
    // window can tell.
    options.allowed_uid = ::geteuid() + 1;
    auto window = MakeWindow(kClass, kTitle, collector_.handler(), options);
    ASSERT_NE(window, nullptr);
    const auto result = SendCopyDataTo(kClass, kTitle, 2024, "secret", 5s);
    EXPECT_EQ(result.status, SendStatus::kRefused);
    EXPECT_TRUE(collector_.records().empty());
}

TEST_F(LocalWindowTest, ReceiverOfAnotherUserGetsNothing) {
    // Only root can switch the child to another user id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a window as another user";
    // The other user's process must be able to make its socket in the folder.
    ::chmod(runtime_.path().c_str(), 0777);
    // The child reports one byte through ready. It stays alive until the parent closes the write
    // end of done.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        // 'E' means that the user change or the window failed, 'R' that the window is up.
        char state = 'E';
        std::unique_ptr<LocalWindow> window;
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            window = LocalWindow::Create(kClass, kTitle,
                                         [](const tav::CopyData&) { return int64_t{1}; });
            if (window) state = 'R';
        }
        if (::write(ready[1], &state, 1) != 1) ::_exit(2);
        // Closing the other end wakes this poll; the 20 s limit keeps the child from staying for
        // good. It leaves with _exit, so it does not run the destructors of the fixture it
        // inherited, which belong to the parent.
        pollfd p{done[0], POLLIN, 0};
        ::poll(&p, 1, 20000);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char state = 0;
    pollfd p{ready[0], POLLIN, 0};
    // If the child ends without reporting, the pipe closes and the read returns 0, so got is
    // false. The parent must have closed its own write end for that to work.
    const bool got = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &state, 1) == 1;
    tav::SendResult result;
    if (got && state == 'R') result = SendCopyDataTo(kClass, kTitle, 2024, "secret", 5s);
    ::close(done[1]);
    ::close(ready[0]);
    // The child is told to stop and is collected before any assertion, since a failed one would
    // return early and leave it behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(got);
    TAV_REQUIRE(state == 'R', "cannot change user here");
    EXPECT_EQ(result.status, SendStatus::kRefused);
    // The handler would have answered 1; instead the send is refused with a permission error.
    EXPECT_EQ(result.error, EPERM);
}

// A window whose handler does not return until the test lets it (at most 10 s).
class BlockingHandler {
  public:
    tav::CopyDataHandler handler() {
        return [this](const tav::CopyData& data) -> int64_t {
            std::unique_lock lock(mutex_);
            ++calls_;
            // Only records numbered 1 block. The wait gives up the mutex, so Release and calls can
            // run meanwhile. The flag is tested first, so a Release that came earlier is not
            // missed.
            if (data.dw_data == 1) cv_.wait_for(lock, 10s, [this] { return released_; });
            return 42;
        };
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    // Guards released_ and calls_, which the test and the window's handler both use.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    int calls_ = 0;
};

TEST_F(LocalWindowTest, SendTimesOutWhenTheReceiverDoesNotAnswer) {
    // Declared before the window, so it is destroyed after it; the handler keeps a pointer to this
    // object.
    BlockingHandler blocking;
    auto window = MakeWindow(kClass, kTitle, blocking.handler());
    ASSERT_NE(window, nullptr);
    const auto result = SendCopyDataTo(kClass, kTitle, 1, "waits", 100ms);
    // Frees the handler before the checks. Without it the next send would wait for the handler's
    // 10 s, longer than its own 5 s.
    blocking.Release();
    EXPECT_EQ(result.status, SendStatus::kTimeout);
    // The window goes on serving once its handler returns.
    const auto next = SendCopyDataTo(kClass, kTitle, 2, "next", 5s);
    EXPECT_EQ(next.status, SendStatus::kDelivered);
    EXPECT_EQ(next.reply, 42);
    // The timeout ended only the sender's wait: the first record had reached the handler and
    // counts as a call.
    EXPECT_EQ(blocking.calls(), 2);
}

TEST_F(LocalWindowTest, StalledOrBrokenSendersDoNotStopTheWindow) {
    tav::LocalWindowOptions options;
    // Records are served one at a time, so a silent sender holds up the others for this long. It
    // must stay well below the 5 s of the send that follows.
    options.read_timeout = 100ms;
    auto window = MakeWindow(kClass, kTitle, collector_.handler(), options);
    ASSERT_NE(window, nullptr);
    // Connects without the sending functions, so that a test can put bytes of its own on the
    // socket. The returned descriptor keeps the connection open while the caller holds it.
    auto connect_raw = [&] {
        tav::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, window->socket_path().c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    // Half a header, then silence; and a header with a wrong magic number.
    auto stalled = connect_raw();
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    ASSERT_EQ(::send(stalled.get(), "TAD", 3, MSG_NOSIGNAL), 3);
    auto garbage = connect_raw();
    ASSERT_EQ(::send(garbage.get(), "0123456789abcdef", 16, MSG_NOSIGNAL), 16);

    EXPECT_TRUE(SendCopyDataTo(kClass, kTitle, 5, "after", 5s).ok());
    const auto got = collector_.records();
    // Neither broken connection may reach the handler, so the good record is the only one.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "after");
}

TEST_F(LocalWindowTest, ThrowingHandlerAnswersZeroAndKeepsServing) {
    int calls = 0;
    auto window = MakeWindow(kClass, kTitle, [&calls](const tav::CopyData&) -> int64_t {
        if (++calls == 1) throw std::runtime_error("handler failed");
        return 9;
    });
    ASSERT_NE(window, nullptr);
    const auto first = SendCopyDataTo(kClass, kTitle, 1, "a", 5s);
    EXPECT_EQ(first.status, SendStatus::kDelivered);
    // An exception still counts as delivered, with the reply 0. A sender cannot tell it from a
    // handler that returned 0.
    EXPECT_EQ(first.reply, 0);
    EXPECT_EQ(SendCopyDataTo(kClass, kTitle, 1, "b", 5s).reply, 9);
}

TEST_F(LocalWindowTest, ConcurrentSendersAreServedOneAtATime) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto window = MakeWindow(kClass, kTitle, [&](const tav::CopyData& data) -> int64_t {
        // fetch_add returns the count before the addition, so anything but 0 means that another
        // handler call has not finished yet.
        if (inside.fetch_add(1) != 0) overlapped = true;
        const auto size = static_cast<int64_t>(data.bytes.size());
        inside.fetch_sub(1);
        return size;
    });
    ASSERT_NE(window, nullptr);
    std::atomic<int> delivered{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The sizes run from 0 to 24, 100 to 124 and so on, so all 100 differ and a reply
                // meant for another sender would not match.
                const std::string bytes(static_cast<size_t>(t * 100 + i), 'q');
                const auto result = SendCopyDataTo(kClass, kTitle, 2027, bytes, 10s);
                if (result.ok() && result.reply == static_cast<int64_t>(bytes.size())) ++delivered;
            }
        });
    }
    for (auto& s : senders) s.join();
    // 4 threads with 25 sends each, all delivered with their own reply.
    EXPECT_EQ(delivered.load(), 100);
    EXPECT_FALSE(overlapped.load());
}

}  // namespace

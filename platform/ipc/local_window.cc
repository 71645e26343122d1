/*
 * Turns a class, title and scope into a Unix stream socket in the runtime folder and carries one
 * record per connection over it. On the receiving side, Create takes a lock file, binds the socket
 * and starts a thread that accepts connections one by one, reads header and bytes, runs the
 * handler and answers with its result. On the sending side, SendCopyData connects, writes the
 * record and waits for that answer under a single deadline. Both sides build the path the same
 * way, so they meet only when the folded names and the exact scope agree. An eventfd ends both the
 * accept loop and a read in progress.
 */
#include "platform/ipc/local_window.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/ipc/runtime_names.h"

namespace tav {

namespace {

// Wire form, little-endian. Request: magic, cbData, dwData, then cbData bytes.
// Answer: magic, status, the handler's result.
constexpr uint32_t kRequestMagic = 0x43444154;  // "TADC"
constexpr uint32_t kAnswerMagic = 0x41444154;   // "TADA"
// Taken means that the record got as far as the handler, not that the handler succeeded: one that
// threw is answered with this status too, and result 0.
constexpr uint32_t kAnswerTaken = 0;
constexpr uint32_t kAnswerRefused = 1;
// 4 + 4 + 8 bytes in both directions, so the fields sit at offsets 0, 4 and 8.
constexpr size_t kRequestSize = 16;
constexpr size_t kAnswerSize = 16;

// Lowest byte first, whatever the machine's own order: 1024 (0x400) becomes 00 04 00 00.
void Put32(unsigned char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
// Starts at the highest byte and shifts it up, the reverse of Put32: 00 04 00 00 gives 1024 again.
uint32_t Get32(const unsigned char* in) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}
uint64_t Get64(const unsigned char* in) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

// Folds letter case the way window lookup compares titles: per character, through wide
// text, so that the trailing byte of a double-byte character is never taken for a letter.
std::string FoldCase(std::string_view narrow) {
    // Made once and kept for the process, so folding does not depend on the locale the program has
    // set. If it cannot be made, characters from 0x80 up stay as they are and only A to Z are
    // folded.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::wstring wide = StringUtil::AnsiToWide(std::string(narrow));
    for (wchar_t& c : wide) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        else if (c >= 0x80 && utf8 != static_cast<locale_t>(0))
            c = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), utf8));
    }
    return StringUtil::WideToUtf8(wide);
}

// Monotonic time in milliseconds; clock_gettime is safe in a signal handler.
int64_t NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12345.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left, in the form poll takes. It is never negative, because poll reads a negative
// time-out as "wait for ever"; callers take 0 as "the deadline has passed".
int Remaining(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) return 0;
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The terminating zero must fit as well, so a path that fills sun_path exactly is refused
    // rather than cut: a cut path would name another socket.
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel records these credentials when the connection is made, so the peer cannot choose them
// in what it sends.
bool PeerUid(int fd, uid_t* uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    *uid = cred.uid;
    return true;
}

// kStopped can occur only when ReadFull is given a stop descriptor. kClosed covers a reset as well
// as an orderly end, even when part of the bytes had arrived.
enum class ReadResult { kOk, kClosed, kTimeout, kStopped, kError };

// Reads exactly `size` bytes from a non-blocking socket before the deadline; gives up early
// when `stop_fd` (if any) becomes readable.
ReadResult ReadFull(int fd, unsigned char* out, size_t size, int64_t deadline, int stop_fd) {
    size_t done = 0;
    while (done < size) {
        // Reading comes before any look at the deadline, so bytes already waiting are taken even
        // when no time is left. SendCopyData relies on this to pick up an answer after the
        // receiver has closed.
        const ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return ReadResult::kClosed;
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) return ReadResult::kClosed;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ReadResult::kError;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int wait = Remaining(deadline);
        if (wait == 0) return ReadResult::kTimeout;
        // The second entry is passed only when there is a stop descriptor. A hang-up or error on
        // the socket also wakes poll, and the next recv then tells which it was.
        const int rc = ::poll(fds, stop_fd >= 0 ? 2 : 1, wait);
        if (rc < 0 && errno != EINTR) return ReadResult::kError;
        if (rc > 0 && stop_fd >= 0 && (fds[1].revents & POLLIN)) return ReadResult::kStopped;
    }
    return ReadResult::kOk;
}

// A negative result survives the unsigned cast: -1 travels as eight ff bytes and the sender casts
// it back to -1.
void SendAnswer(int fd, uint32_t status, int64_t result) {
    unsigned char answer[kAnswerSize];
    Put32(answer, kAnswerMagic);
    Put32(answer + 4, status);
    Put64(answer + 8, static_cast<uint64_t>(result));
    // 16 bytes always fit an empty socket buffer; a sender that has gone is no error here.
    [[maybe_unused]] ssize_t n = ::send(fd, answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// 1500 ms is split into 1 s and 500000000 ns, as tv_nsec must stay below one second. False means
// that a signal cut the sleep short; the callers ignore it, since they only loop and try again.
bool SleepMs(int ms) {
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    return ::nanosleep(&ts, nullptr) == 0;
}

}  // namespace

std::string LocalWindowSocketPath(std::string_view window_class, std::string_view title,
                                  std::string_view scope) {
    const std::string folded_class = FoldCase(window_class);
    const std::string folded_title = FoldCase(title);
    // The separator keeps the pairs "ab", "c" and "a", "bc" apart, which would otherwise give one
    // key.
    std::string key = folded_class + '\x1f' + folded_title;
    // The scope is hashed as it is (not folded): two folders that differ in case differ.
    if (!scope.empty()) key.append(1, '\x1e').append(scope);
    // The "-" form is only for the readable part of the name; the hash of the key is what tells
    // windows apart.
    return RuntimeFileBase("win", folded_class + "-" + folded_title, key) + ".sock";
}

std::unique_ptr<LocalWindow> LocalWindow::Create(std::string_view window_class,
                                                 std::string_view title, CopyDataHandler handler,
                                                 std::string* error,
                                                 const LocalWindowOptions& options) {
    // An `err` of 0 means that there is no system error to add to the text. Returning from Create
    // also destroys the half-made window, so its destructor must cope with every stage reached
    // below.
    auto fail = [error](const std::string& what, int err) -> std::unique_ptr<LocalWindow> {
        if (error) *error = err ? what + ": " + std::strerror(err) : what;
        return nullptr;
    };
    std::unique_ptr<LocalWindow> window(new LocalWindow());
    window->socket_path_ = LocalWindowSocketPath(window_class, title, options.scope);
    window->handler_ = std::move(handler);
    window->options_ = options;
    // Effective uid, the same one SendCopyData compares the receiver with.
    window->allowed_uid_ = options.allowed_uid.value_or(::geteuid());

    sockaddr_un address;
    // Checked before the lock file is opened, so a name that cannot work leaves nothing in the
    // folder.
    if (!FillAddress(window->socket_path_, &address))
        return fail("window path too long", ENAMETOOLONG);

    // The lock makes the name ours: only its holder may remove a stale socket and bind.
    const std::string base = window->socket_path_.substr(0, window->socket_path_.size() - 5);
    // `base` is the socket path without the five characters of ".sock". The lock needs a file of
    // its own, because a socket file cannot be opened for flock.
    const std::string lock_path = base + ".lock";
    window->lock_fd_.reset(
        ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!window->lock_fd_.valid()) return fail("cannot open " + lock_path, errno);
    // flock belongs to the open file, so a second window of the same name is refused within this
    // process too. Without LOCK_NB the call would wait until the other window is gone.
    if (::flock(window->lock_fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail("a window of this class and title exists", 0);
        return fail("cannot lock " + lock_path, errno);
    }
    // Left behind by a process that ended without cleaning up.
    ::unlink(window->socket_path_.c_str());

    // Non-blocking, because a client may be gone between poll and accept4; a blocking accept would
    // then hang and miss the wake-up.
    window->listen_fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!window->listen_fd_.valid()) return fail("socket", errno);
    if (::bind(window->listen_fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
        0)
        return fail("cannot bind " + window->socket_path_, errno);
    ::chmod(window->socket_path_.c_str(), 0600);
    // From here on clients can connect and queue in the backlog, even though the thread does not
    // run yet.
    if (::listen(window->listen_fd_.get(), 64) != 0) {
        // Saved first, as unlink may overwrite errno.
        const int err = errno;
        ::unlink(window->socket_path_.c_str());
        return fail("listen", err);
    }
    // Must exist before the thread starts: ReceiveLoop and ReadFull both poll it.
    window->wake_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!window->wake_fd_.valid()) {
        const int err = errno;
        ::unlink(window->socket_path_.c_str());
        return fail("eventfd", err);
    }
    // Last step, since the thread uses the members set above. The plain pointer stays valid
    // because the destructor joins the thread before any member goes.
    window->thread_ = std::thread([w = window.get()] { w->ReceiveLoop(); });
    return window;
}

// Also runs for a window that Create gave up on. When the lock was refused, listen_fd_ is still
// unset, so the socket of the window that does own the name is not removed.
LocalWindow::~LocalWindow() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // Nobody reads the counter back, so the descriptor stays readable and stops whichever poll
        // comes next, in ReceiveLoop or in ReadFull.
        [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
        thread_.join();
    }
    // Still ours: the lock is held until the members go.
    if (listen_fd_.valid()) ::unlink(socket_path_.c_str());
}

void LocalWindow::ReceiveLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listener, so once the window is closing no further queued
        // connection is served.
        if (fds[1].revents & POLLIN) return;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        UniqueFd conn(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!conn.valid()) {
            // Out of descriptors or similar: do not spin on a listener that stays readable. A
            // back-off: nothing says when a descriptor is free again.
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) SleepMs(10);
            continue;
        }
        // Served on this thread, so the next sender waits in the backlog until this handler has
        // returned; that keeps records in order and handler calls from overlapping.
        ServeConnection(conn.get());
    }
}

void LocalWindow::ServeConnection(int fd) {
    uid_t uid;
    if (!PeerUid(fd, &uid) || uid != allowed_uid_) return;  // other users get no answer at all

    // One deadline for header and bytes together: with 5000 ms, a header that takes 1500 leaves
    // 3500 for the rest.
    const int64_t deadline = NowMs() + options_.read_timeout.count();
    unsigned char header[kRequestSize];
    // A window probe (FindLocalWindow) connects and closes without sending: nothing to do.
    if (ReadFull(fd, header, sizeof header, deadline, wake_fd_.get()) != ReadResult::kOk) return;
    if (Get32(header) != kRequestMagic) return;
    const uint32_t size = Get32(header + 4);
    const uint64_t dw_data = Get64(header + 8);
    // Tested before the buffer is allocated, so a large size field costs no memory. With the
    // default limit 1048576 bytes pass and 1048577 are refused. The unread bytes are dropped with
    // the connection, and a sender still writing them finds this answer waiting.
    if (size > options_.max_record_size) {
        SendAnswer(fd, kAnswerRefused, 0);
        return;
    }
    // Owns the bytes that CopyData only views, which is why the view ends with the handler call.
    std::string bytes(size, '\0');
    if (size > 0 && ReadFull(fd, reinterpret_cast<unsigned char*>(bytes.data()), size, deadline,
                             wake_fd_.get()) != ReadResult::kOk)
        return;

    int64_t result = 0;
    if (handler_) {
        // A throwing handler must not end the receive thread; the sender then gets 0.
        try {
            result = handler_(CopyData{dw_data, bytes});
        } catch (...) {
            TAV_LOG_CAUGHT("the handler of a record");
            result = 0;
        }
    }
    // Sent only after the handler has returned, which is what makes the send synchronous. Without
    // a handler the record still counts as taken, with result 0.
    SendAnswer(fd, kAnswerTaken, result);
}

std::optional<LocalWindowTarget> FindLocalWindow(std::string_view window_class,
                                                 std::string_view title, std::string_view scope) {
    LocalWindowTarget target{LocalWindowSocketPath(window_class, title, scope)};
    sockaddr_un address;
    if (!FillAddress(target.socket_path, &address)) return std::nullopt;
    // Only a listening process lets connect succeed; a socket file left by a dead one refuses it.
    // The connection closes on return, which the receiver sees as an end before any header.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return std::nullopt;
    // A full backlog (EAGAIN) still means a live window.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EAGAIN)
        return std::nullopt;
    // True only for this moment: the window may go before the send, and SendCopyData then reports
    // kNotFound itself.
    return target;
}

pid_t LocalWindowPid(std::string_view window_class, std::string_view title,
                     std::string_view scope) {
    sockaddr_un address;
    if (!FillAddress(LocalWindowSocketPath(window_class, title, scope), &address)) return -1;
    // Blocking, unlike in FindLocalWindow: peer credentials need an established connection, so a
    // full backlog is waited out here instead of being taken as an answer.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return -1;
    return cred.pid;
}

SendResult SendCopyData(const LocalWindowTarget& target, uint64_t dw_data, std::string_view bytes,
                        std::chrono::milliseconds timeout) {
    SendResult result;
    // A zero or negative time-out still makes one attempt at each step; it only rules out waiting.
    const int64_t deadline = NowMs() + (timeout.count() > 0 ? timeout.count() : 0);
    auto finish = [&result](SendStatus status, int err = 0) {
        result.status = status;
        result.error = err;
        return result;
    };
    // The size travels in a 32-bit field, so 4294967295 bytes is the most it can state.
    if (bytes.size() > 0xffffffffu) return finish(SendStatus::kRefused, EMSGSIZE);

    sockaddr_un address;
    if (!FillAddress(target.socket_path, &address))
        return finish(SendStatus::kNotFound, ENAMETOOLONG);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return finish(SendStatus::kFailed, errno);

    // A non-blocking connect to a Unix socket either succeeds at once or finds the backlog full.
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        // No file, a file nobody listens on, or something else at that path: in each case there is
        // no window, so trying again would not help.
        if (err == ENOENT || err == ECONNREFUSED || err == ENOTSOCK || err == ENOTDIR)
            return finish(SendStatus::kNotFound, err);
        if (err != EAGAIN) return finish(SendStatus::kFailed, err);
        if (Remaining(deadline) == 0) return finish(SendStatus::kTimeout, err);
        // A back-off: a Unix socket's full backlog gives no signal when it has room again.
        SleepMs(5);
    }
    // The receiver must be a process of our own user, as the receiver checks the sender.
    uid_t peer;
    if (!PeerUid(fd.get(), &peer)) return finish(SendStatus::kFailed, errno);
    // Checked before the first byte is written, so a socket set up by another user never sees the
    // record.
    if (peer != ::geteuid()) return finish(SendStatus::kRefused, EPERM);

    unsigned char header[kRequestSize];
    Put32(header, kRequestMagic);
    Put32(header + 4, static_cast<uint32_t>(bytes.size()));
    Put64(header + 8, dw_data);
    // iovec has no const form; sendmsg only reads the bytes.
    iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(bytes.data()), bytes.size()}};
    size_t total = sizeof header + bytes.size();
    size_t sent = 0;
    bool peer_closed = false;
    while (sent < total) {
        // Skip what has gone already.
        size_t skip = sent;
        iovec rest[2];
        int count = 0;
        for (const iovec& part : parts) {
            // With a 10-byte record (26 in all) and 20 sent, the header is passed over and 4 is
            // left to skip, so `rest` holds the last 6 bytes. With 5 sent it holds 11 header bytes
            // and all 10 of the record. An empty record's part has length 0 and is passed over as
            // well.
            if (skip >= part.iov_len) {
                skip -= part.iov_len;
                continue;
            }
            rest[count].iov_base = static_cast<char*>(part.iov_base) + skip;
            rest[count].iov_len = part.iov_len - skip;
            skip = 0;
            ++count;
        }
        msghdr message{};
        message.msg_iov = rest;
        message.msg_iovlen = static_cast<size_t>(count);
        // May take only part of the bytes when the socket buffer is nearly full; the loop then
        // builds `rest` anew from `sent`.
        const ssize_t n = ::sendmsg(fd.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EPIPE || err == ECONNRESET) {
            // The receiver stopped reading; its answer (a refusal) may be waiting.
            peer_closed = true;
            break;
        }
        if (err != EAGAIN && err != EWOULDBLOCK) return finish(SendStatus::kFailed, err);
        const int wait = Remaining(deadline);
        if (wait == 0) return finish(SendStatus::kTimeout, ETIMEDOUT);
        // Sleeps until the receiver has made room, then tries again; a time-out of this poll is
        // noticed by the next round's Remaining.
        pollfd out{fd.get(), POLLOUT, 0};
        if (::poll(&out, 1, wait) < 0 && errno != EINTR) return finish(SendStatus::kFailed, errno);
    }

    unsigned char answer[kAnswerSize];
    // After a close nothing more can arrive, so a deadline of now reads what is waiting and does
    // not wait for more.
    const int64_t answer_deadline = peer_closed ? NowMs() : deadline;
    switch (ReadFull(fd.get(), answer, sizeof answer, answer_deadline, -1)) {
        case ReadResult::kOk:
            break;
        case ReadResult::kTimeout:
            return finish(peer_closed ? SendStatus::kRefused : SendStatus::kTimeout, ETIMEDOUT);
        case ReadResult::kClosed:
            // Closing without an answer is how ServeConnection turns away another user or a wrong
            // magic.
            return finish(SendStatus::kRefused, ECONNRESET);
        default:
            return finish(SendStatus::kFailed, errno);
    }
    if (Get32(answer) != kAnswerMagic) return finish(SendStatus::kFailed, EPROTO);
    // A refused status is sent only for a record above the receiver's limit, hence EMSGSIZE.
    if (Get32(answer + 4) != kAnswerTaken) return finish(SendStatus::kRefused, EMSGSIZE);
    result.reply = static_cast<int64_t>(Get64(answer + 8));
    return finish(SendStatus::kDelivered);
}

SendResult SendCopyDataTo(std::string_view window_class, std::string_view title, uint64_t dw_data,
                          std::string_view bytes, std::chrono::milliseconds timeout,
                          std::string_view scope) {
    // The probe uses a connection of its own, and `timeout` starts only with the send after it.
    const auto target = FindLocalWindow(window_class, title, scope);
    if (!target) return SendResult{SendStatus::kNotFound, 0, ENOENT};
    return SendCopyData(*target, dw_data, bytes, timeout);
}

}  // namespace tav

#pragma once
// The road of the page script's synchronous native calls: a small HTTP/1.1 server on
// 127.0.0.1 that runs in the process that runs the calls. The page of the front end posts
// each call there with a synchronous XMLHttpRequest (a CORS-simple text/plain POST), and the
// answer comes straight back on the same keep-alive connection.
//
// Nothing but the program's own Chromium may use it. A connection whose peer socket is not
// owned by this user is closed at once; a request is refused (and its connection closed)
// unless its method and path are the call road's, its Host is exactly the listener's
// address, its Origin is exactly the front end's, its body is within bounds and starts with
// the run's secret (compared in constant time). The document a call comes from is checked
// by the handler, on the thread that runs it.
//
// One thread polls the listener and every connection; a partial or slow request holds up
// nobody else. The handler runs on that thread and must only hand the call on; the answer
// may be given from any thread.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ipc/unique_fd.h"

namespace tav::browser::devtools {

inline constexpr char kCallRoadPath[] = "/__tav_native__/call";

// A TCP listener on 127.0.0.1 with a port the system picks; invalid with *error set when none
// could be made. Close-on-exec.
UniqueFd OpenLoopbackListener(std::string* error);
// The port of a listener; 0 when it has none.
uint16_t ListenerPort(int fd);

// The owner of the socket with these local and remote IPv4 endpoints (addresses and ports in
// network order, as in sockaddr_in) in a /proc/net/tcp or /proc/net/tcp6 table text.
std::optional<uid_t> TcpSocketOwner(std::string_view table, uint32_t local_address,
                                    uint16_t local_port, uint32_t remote_address,
                                    uint16_t remote_port);
// The owner of the socket at the other end of a loopback connection `fd` (looked up in the
// system's tables); nullopt when it cannot be told.
std::optional<uid_t> LoopbackPeerOwner(int fd);

class CallServer {
  public:
    struct Settings {
        std::string origin = "http://webapps";  // the only Origin served
        std::string secret;                     // every body starts with it
        std::size_t max_body = 64u << 20;
        uid_t uid = 0;  // the only owner of peer sockets served
        // Seconds a connection may take over a request it has begun, or stay idle before its
        // first request; slow or silent peers are closed after it.
        int request_seconds = 10;
        // The owner of a connection's peer; the system's tables unless a test says otherwise.
        std::function<std::optional<uid_t>(int fd)> peer_owner = LoopbackPeerOwner;
    };
    // Answers one call: HTTP status and the JSON text. Any thread; the first answer counts.
    using Respond = std::function<void(int status, const std::string& json)>;
    // Server thread: one accepted call (the body without the secret).
    using Handler = std::function<void(std::string body, Respond respond)>;

    CallServer();
    ~CallServer();
    CallServer(const CallServer&) = delete;
    CallServer& operator=(const CallServer&) = delete;

    // Serves the listener (shared with its owner, who keeps it open) until Stop.
    bool Start(int listener, Settings settings, Handler handler, std::string* error);
    // Ends the server thread and closes every connection; answers given later go nowhere.
    void Stop();
    uint16_t port() const { return port_; }
    // Connections open now (for tests).
    std::size_t connections() const { return open_connections_.load(); }

    struct Shared;
    struct Connection;

  private:
    void Loop();

    std::shared_ptr<Shared> shared_;
    Handler handler_;
    Settings settings_;
    std::string host_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<std::size_t> open_connections_{0};
};

}  // namespace tav::browser::devtools

#pragma once
// The program's gate on the proxy port (host_lock.h) where the environment names a proxy for a
// configured host of another machine: Chromium hands it every connection it does not make
// directly, as it would an HTTP proxy (CONNECT for https and sockets, requests in absolute
// form for plain http). A connection to a configured host goes on to the environment's proxy
// for its scheme (an HTTP proxy or a SOCKS one, with the user and password its address names)
// or directly where that proxy is not to be asked; every other one is closed unanswered: no
// name is looked up for it and no proxy hears of it. A plain http connection carries one
// request (the gate asks for the connection to close after it), so that each request's host
// is decided on. Only the peers of this user are served.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/host_lock.h"
#include "platform/ipc/unique_fd.h"

namespace tav::browser::devtools {

class ProxyGate {
  public:
    ProxyGate() = default;
    // Stop.
    ~ProxyGate();
    ProxyGate(const ProxyGate&) = delete;
    ProxyGate& operator=(const ProxyGate&) = delete;

    // Listens on 127.0.0.1 at a port the system picks; false with *error when it cannot.
    bool Start(std::vector<ReachableAddress> reachable, ProxyEnvironment proxies,
               std::string* error);
    // Closes the listener and every connection and waits for their threads.
    void Stop();
    int port() const { return port_; }

  private:
    void Accept();
    void Serve(int client);

    std::vector<ReachableAddress> reachable_;
    ProxyEnvironment proxies_;
    UniqueFd listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::set<int> open_;  // the descriptors of the connections being served
    int active_ = 0;      // connections whose threads run
};

// The parts of a proxy address of the environment ("http://user:pass@host:port",
// "socks5h://host", "host:port"): the scheme ("http" when none), host, port (the scheme's
// usual one when none) and the user and password, undecoded; false when it names none.
struct ProxyAddress {
    std::string scheme, host, user, password;
    int port = 0;
};
bool ParseProxyAddress(const std::string& address, ProxyAddress* out);

}  // namespace tav::browser::devtools

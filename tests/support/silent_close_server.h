#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 that closes a kept-alive connection without a word: it
// answers the first request on each connection ({"code":0}, connection kept) and closes the
// connection on any later one without answering; requests to `dropPath` are never answered.
// That is what a server does that drops idle connections, and what makes libcurl send a
// request again on a new connection. Every request line is recorded.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavtest {

class SilentCloseServer {
  public:
    explicit SilentCloseServer(std::string dropPath = "/drop");
    ~SilentCloseServer();
    SilentCloseServer(const SilentCloseServer&) = delete;
    SilentCloseServer& operator=(const SilentCloseServer&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // "POST /path" for every request received, in order (query left off).
    std::vector<std::string> requests() const;

  private:
    void Run();
    void Serve(int connection);
    // Up to 5 seconds, cut short by the destructor.
    bool WaitReadable(int fd) const;

    std::string dropPath_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace tavtest

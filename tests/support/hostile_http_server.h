#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 that answers every request (any method, any path, once
// its body has arrived) in one hostile way:
//
// - kEndless: a body without length that never ends: `body`, then `filler` bytes without
//   end. It stops after `safetyBytes` (so that a client without a bound fails its test
//   instead of hanging it), ending the body by closing the connection.
// - kTrickle: `body` with its length announced, two bytes a second.
//
// Every request line is recorded ("PUT /path", query left off).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavtest {

class HostileHttpServer {
  public:
    enum class Mode { kEndless, kTrickle };

    explicit HostileHttpServer(Mode mode, std::string body = "", char filler = ' ',
                               uint64_t safetyBytes = 128ull << 20);
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // "127.0.0.1:<port>", an object-storage endpoint.
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const;
    // Body bytes sent so far, over all connections.
    uint64_t bytes_sent() const { return sent_; }

  private:
    void Run();
    void Serve(int connection);
    bool ReadRequest(int connection);
    // Writes all of `data` unless the client goes or the server stops.
    bool WriteAll(int connection, const char* data, size_t size);

    Mode mode_;
    std::string body_;
    char filler_;
    uint64_t safetyBytes_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace tavtest

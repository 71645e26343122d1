#pragma once
// A self-signed certificate made at test time, and an https server on 127.0.0.1 that presents
// it and answers every request with one page, counting handshakes and requests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavtest {

struct TestCertificate {
    std::string der;       // the certificate
    std::string cert_pem;  // the certificate, PEM
    std::string key_pem;   // its private key (P-256), PEM
};

// A self-signed certificate with that subject (common name and organisation, as the issuer
// too), serial number and validity (seconds since the epoch). Throws std::runtime_error when
// OpenSSL fails.
TestCertificate MakeSelfSignedCertificate(const std::string& common_name,
                                          const std::string& organization, uint64_t serial,
                                          int64_t not_before, int64_t not_after);

class TlsTestServer {
  public:
    // Listens on a free port of 127.0.0.1 at once; throws std::runtime_error when it cannot.
    TlsTestServer(const TestCertificate& certificate, std::string page);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by the path (which starts with "/").
    std::string url(const std::string& path) const;
    // Completed TLS handshakes, and requests that arrived over them.
    int handshakes() const { return handshakes_; }
    int requests() const { return requests_; }
    // Waits (bounded) until every connection accepted so far has been handled to its end;
    // false when the limit ran out first.
    bool WaitUntilIdle(std::chrono::milliseconds limit) const;

  private:
    void Serve();
    void Handle(int fd);

    void* context_ = nullptr;  // SSL_CTX
    std::string page_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> handshakes_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> accepted_{0};
    std::atomic<int> finished_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

}  // namespace tavtest

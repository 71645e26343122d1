#include "tests/support/silent_close_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tavtest {
namespace {

// Waits up to `ms` for the socket to become readable.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

}  // namespace

bool SilentCloseServer::WaitReadable(int fd) const {
    for (int waited = 0; waited < 5000 && !stop_; waited += 50)
        if (Readable(fd, 50)) return true;
    return false;
}

SilentCloseServer::SilentCloseServer(std::string dropPath) : dropPath_(std::move(dropPath)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("silent-close server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

SilentCloseServer::~SilentCloseServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
}

std::vector<std::string> SilentCloseServer::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void SilentCloseServer::Run() {
    while (!stop_) {
        if (!Readable(listener_, 50)) continue;
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        // Connections are served side by side: a client keeps an idle one while it opens another.
        connections_.emplace_back([this, connection] {
            Serve(connection);
            close(connection);
        });
    }
    for (std::thread& t : connections_) t.join();
}

void SilentCloseServer::Serve(int connection) {
    std::string pending;
    for (int served = 0; !stop_;) {
        // One request: the head, then as many body bytes as it announces.
        size_t headEnd;
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            char block[4096];
            if (!WaitReadable(connection)) return;
            const ssize_t n = read(connection, block, sizeof(block));
            if (n <= 0) return;
            pending.append(block, static_cast<size_t>(n));
        }
        const std::string head = pending.substr(0, headEnd);
        size_t length = 0;
        for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"})
            if (size_t at = head.find(name); at != std::string::npos)
                length = std::strtoul(head.c_str() + at + std::string(name).size(), nullptr, 10);
        while (pending.size() < headEnd + 4 + length) {
            char block[4096];
            if (!WaitReadable(connection)) return;
            const ssize_t n = read(connection, block, sizeof(block));
            if (n <= 0) return;
            pending.append(block, static_cast<size_t>(n));
        }
        pending.erase(0, headEnd + 4 + length);
        const std::string line = head.substr(0, head.find("\r\n"));
        const size_t pathStart = line.find(' ') + 1;
        const std::string path =
            line.substr(pathStart, line.find_first_of("? ", pathStart) - pathStart);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.push_back(line.substr(0, pathStart) + path);
        }
        if (served++ > 0 || path == dropPath_) return;  // closed without an answer
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n"
            "{\"code\":0}";
        if (write(connection, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
            return;
    }
}

}  // namespace tavtest

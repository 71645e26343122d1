#include "tests/support/hostile_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "tests/support/loopback_listener.h"

namespace tavtest {
namespace {

bool Ready(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, ms) > 0 && (p.revents & events);
}

}  // namespace

HostileHttpServer::HostileHttpServer(Mode mode, std::string body, char filler, uint64_t safetyBytes)
    : mode_(mode), body_(std::move(body)), filler_(filler), safetyBytes_(safetyBytes) {
    listener_ = ListenOnLoopback("hostile server", port_);
    thread_ = std::thread([this] { Run(); });
}

HostileHttpServer::~HostileHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
}

std::vector<std::string> HostileHttpServer::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void HostileHttpServer::Run() {
    AcceptUntilStopped(listener_, stop_, [this](int connection) { Serve(connection); });
}

bool HostileHttpServer::ReadRequest(int connection) {
    std::string pending;
    size_t headEnd;
    auto readSome = [&] {
        // A client that sends nothing for 10 seconds is given up.
        for (int waited = 0; waited < 10000 && !stop_; waited += 50) {
            if (!Ready(connection, POLLIN, 50)) continue;
            char block[65536];
            const ssize_t n = read(connection, block, sizeof(block));
            if (n <= 0) return false;
            pending.append(block, static_cast<size_t>(n));
            return true;
        }
        return false;
    };
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos)
        if (!readSome()) return false;
    const std::string head = pending.substr(0, headEnd);
    size_t length = 0;
    for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"})
        if (size_t at = head.find(name); at != std::string::npos)
            length = std::strtoul(head.c_str() + at + std::string(name).size(), nullptr, 10);
    while (pending.size() < headEnd + 4 + length)
        if (!readSome()) return false;
    const std::string line = head.substr(0, head.find("\r\n"));
    const size_t pathStart = line.find(' ') + 1;
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(line.substr(0, pathStart) +
                        line.substr(pathStart, line.find_first_of("? ", pathStart) - pathStart));
    return true;
}

bool HostileHttpServer::WriteAll(int connection, const char* data, size_t size) {
    while (size > 0 && !stop_) {
        if (!Ready(connection, POLLOUT, 50)) continue;
        const ssize_t n = send(connection, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        sent_ += static_cast<uint64_t>(n);
    }
    return size == 0;
}

void HostileHttpServer::Serve(int connection) {
    if (!ReadRequest(connection)) return;
    if (mode_ == Mode::kEndless) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
        if (!WriteAll(connection, head.data(), head.size())) return;
        sent_ -= head.size();
        if (!WriteAll(connection, body_.data(), body_.size())) return;
        const std::string block(64 * 1024, filler_);
        for (uint64_t sent = body_.size(); sent < safetyBytes_ && !stop_; sent += block.size())
            if (!WriteAll(connection, block.data(), block.size())) return;
        return;
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
    if (!WriteAll(connection, head.data(), head.size())) return;
    sent_ -= head.size();
    for (size_t at = 0; at < body_.size() && !stop_; at += 2) {
        if (!WriteAll(connection, body_.data() + at, std::min<size_t>(2, body_.size() - at)))
            return;
        // A second between two pieces, cut short when the server stops or the client goes.
        for (int waited = 0; waited < 1000 && !stop_; waited += 50) {
            pollfd p{connection, POLLIN | POLLRDHUP, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
        }
    }
}

}  // namespace tavtest

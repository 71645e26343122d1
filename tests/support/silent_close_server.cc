#include "tests/support/silent_close_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/loopback_listener.h"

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
    listener_ = ListenOnLoopback("silent-close server", port_);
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
    AcceptUntilStopped(listener_, stop_, [this](int connection) { Serve(connection); });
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

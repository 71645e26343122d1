#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavtest {

int ListenOnLoopback(const char* who, int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener >= 0) close(listener);
        throw std::runtime_error(std::string(who) + ": cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return listener;
}

void AcceptUntilStopped(int listener, const std::atomic<bool>& stop,
                        const std::function<void(int connection)>& serve) {
    std::vector<std::thread> connections;
    while (!stop) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Connections are served side by side: a client keeps an idle one while it opens another.
        connections.emplace_back([&serve, connection] {
            serve(connection);
            close(connection);
        });
    }
    for (std::thread& t : connections) t.join();
}

}  // namespace tavtest

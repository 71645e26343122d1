#pragma once
// The listening side shared by the bare HTTP servers of the tests: a TCP socket on 127.0.0.1
// at a free port, and an accept loop that serves each connection on a thread of its own.
#include <atomic>
#include <functional>

namespace tavtest {

// A listening socket on 127.0.0.1; its port goes to `port`. Throws std::runtime_error, naming
// `who`, when it cannot listen.
int ListenOnLoopback(const char* who, int& port);

// Accepts connections on `listener` until `stop` is set (looked at every 50 ms); each one is
// served by `serve` on a thread of its own and closed after it. Joins them all before it
// returns.
void AcceptUntilStopped(int listener, const std::atomic<bool>& stop,
                        const std::function<void(int connection)>& serve);

}  // namespace tavtest

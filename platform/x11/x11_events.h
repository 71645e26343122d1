#pragma once
// What the program's X connections with a thread of their own share: the connection itself,
// opened for use from several threads with X errors ignored (a window of another program may go
// at any moment), and the loop of its thread.
#include <atomic>
#include <chrono>
#include <functional>

namespace tav::x11 {

// A connection to the display of $DISPLAY (Display*); nullptr when there is none.
void* OpenThreadedDisplay();

// Until `stop` is set: waits for the connection's events or a byte on `wake_fd` (at most
// `interval` at a time, so that events another thread's request read into the queue do not
// wait longer), hands each event (XEvent*) to `handle`, flushes the connection and drains the
// pipe.
void RunEventLoop(void* display, int wake_fd, const std::atomic<bool>& stop,
                  std::chrono::milliseconds interval, const std::function<void(void*)>& handle);

}  // namespace tav::x11

#include "platform/x11/display_pool.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace tav::x11 {

namespace {

std::mutex g_idle_mutex;

// Never freed: a connection may be given back while the process ends.
std::vector<Display*>& IdleDisplays() {
    static auto* idle = new std::vector<Display*>();
    return *idle;
}

// Whether an idle connection still reaches the server that $DISPLAY names now: a process that
// starts one X server after another (a test) or outlives its server gets no connection to another
// or a gone server (Xlib's first use of a dead one ends the process).
bool Reaches(Display* d, const char* name) {
    if (!name || std::strcmp(DisplayString(d), name) != 0) return false;
    pollfd ready{ConnectionNumber(d), POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return true;  // nothing came since it was given back
    if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    char byte = 0;
    return ::recv(ConnectionNumber(d), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace

void* TakeDisplay() {
    // Other windows of the program talk to X from their own threads too.
    static const bool threads = XInitThreads() != 0;
    (void)threads;
    {
        const char* name = XDisplayName(nullptr);
        std::lock_guard<std::mutex> lock(g_idle_mutex);
        std::vector<Display*>& idle = IdleDisplays();
        while (!idle.empty()) {
            Display* d = idle.back();
            idle.pop_back();
            // One that does not is let go without a word to Xlib: closing a dead connection
            // would end the process too.
            if (Reaches(d, name)) return d;
        }
    }
    return XOpenDisplay(nullptr);
}

void GiveBackDisplay(void* display) {
    Display* d = static_cast<Display*>(display);
    if (!d) return;
    // What the window still had in the queue goes with it.
    XSync(d, True);
    std::lock_guard<std::mutex> lock(g_idle_mutex);
    IdleDisplays().push_back(d);
}

}  // namespace tav::x11

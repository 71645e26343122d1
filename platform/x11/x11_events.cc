#include "platform/x11/x11_events.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

namespace tav::x11 {

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

void* OpenThreadedDisplay() {
    static const bool threads = XInitThreads() != 0;
    (void)threads;
    Display* d = XOpenDisplay(nullptr);
    if (d) XSetErrorHandler(IgnoreErrors);
    return d;
}

void RunEventLoop(void* display, int wake_fd, const std::atomic<bool>& stop,
                  std::chrono::milliseconds interval, const std::function<void(void*)>& handle) {
    Display* d = static_cast<Display*>(display);
    while (!stop) {
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (!XPending(d)) ::poll(fds, 2, static_cast<int>(interval.count()));
        if (stop) break;
        while (!stop && XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            handle(&event);
        }
        XFlush(d);
        char drain[16];
        while (::read(wake_fd, drain, sizeof(drain)) > 0) {
        }
    }
}

}  // namespace tav::x11

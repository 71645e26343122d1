/*
 * Starts the private display for a test, or ends the test early, and records the top-level windows
 * that appear while a test runs. The watch opens its own connection and fixes a baseline before
 * its thread starts. Each round of the thread then adds the windows found in neither the baseline
 * nor the list of new ones. The test's thread takes that list and reads the round counter under
 * the same mutex.
 */
#include "tests/e2e/program_window.h"

#include <algorithm>

#include "platform/browser/devtools/chromium_process.h"
#include "tests/support/require.h"

// Xlib's macros (None, Bool) after the test framework's headers.
#include <X11/Xlib.h>

namespace e2etest {

void StartWindowSession(x11test::X11Session& session) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    std::string missing;
    if (!session.Start(&missing)) {
        // A name in `missing` means an absent program; an empty one means the start itself failed
        // and falls through to the failure below.
        TAV_REQUIRE(missing.empty(), missing << " is not installed");
        FAIL() << "no X display with a window manager";
    }
}

std::vector<unsigned long> ShownChildrenOfRoot(void* dpy) {
    Display* display = static_cast<Display*>(dpy);
    std::vector<unsigned long> shown;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window can be destroyed between the tree query and this call; it is then left out.
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            shown.push_back(children[i]);
    }
    if (children) XFree(children);
    return shown;
}

WindowWatch::WindowWatch(const std::string& display) {
    Display* d = static_cast<Display*>(x11test::OpenDisplay(display));
    if (!d) return;
    display_ = d;
    // Taken before the thread exists, so windows already showing are not reported as new.
    baseline_ = ShownChildrenOfRoot(d);
    thread_ = std::thread([this] { Run(); });
}

WindowWatch::~WindowWatch() {
    stop_ = true;
    // The thread uses the connection until it ends, so the join must precede the close. Without a
    // display no thread was started.
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void WindowWatch::Run() {
    Display* d = static_cast<Display*>(display_);
    while (!stop_) {
        const std::vector<unsigned long> shown = ShownChildrenOfRoot(d);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (unsigned long w : shown)
                if (std::find(baseline_.begin(), baseline_.end(), w) == baseline_.end() &&
                    std::find(new_.begin(), new_.end(), w) == new_.end())
                    new_.push_back(w);
            // Counted under the lock that covers the additions, so whoever sees the new count also
            // finds that round's windows in new_.
            ++looks_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

std::vector<unsigned long> WindowWatch::TakeNew() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The baseline stays as it was, so a window still showing is listed again by the next round.
    return std::exchange(new_, {});
}

std::string WindowWatch::Describe(const std::vector<unsigned long>& windows) {
    std::string text;
    std::lock_guard<std::mutex> lock(mutex_);
    Display* d = static_cast<Display*>(display_);
    for (unsigned long w : windows) {
        XWindowAttributes a{};
        const bool known = XGetWindowAttributes(d, w, &a) != 0;
        // The client window inside a window manager's frame carries the name.
        std::string name;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<Window> look = {w};
        if (XQueryTree(d, w, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) look.push_back(children[i]);
            if (children) XFree(children);
        }
        for (Window l : look) {
            char* fetched = nullptr;
            if (name.empty() && XFetchName(d, l, &fetched) && fetched) name = fetched;
            if (fetched) XFree(fetched);
        }
        // Gives, for example, "[77 300x200 override 'Menu'] ", or "[77 gone ''] " for a window
        // whose attributes cannot be read.
        text += "[" + std::to_string(w) +
                (known ? " " + std::to_string(a.width) + "x" + std::to_string(a.height) +
                             (a.override_redirect ? " override" : "")
                       : " gone") +
                " '" + name + "'] ";
    }
    return text;
}

bool WindowWatch::Looked(int looks, std::chrono::milliseconds limit) {
    long start = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        start = looks_;
    }
    return x11test::WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            // With looks_ at 40 and `looks` 2, this holds from 42: round 41 may have begun before
            // the call, round 42 began after it.
            return looks_ - start >= looks;
        },
        limit);
}

}  // namespace e2etest

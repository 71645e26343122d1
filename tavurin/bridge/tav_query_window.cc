/*
 * Positions, shapes, shows and closes the native window of a browser at the request of its page. A
 * window request is answered first and its work is posted to the UI loop, where the window is
 * looked up again because it may have gone in between. ShowMainWindow chooses frame, shape and
 * place for the wanted state and goes through SetWindowBounds, which keeps the rectangle inside
 * the work area. The functions that touch the window must be called on the UI thread.
 */
#include "tavurin/bridge/tav_query_window.h"

#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"

using tav::browser::BrowserPtr;
using tav::browser::HostWindow;
using tav::browser::Rect;
using tav::browser::ShowCommand;

namespace tav::bridge {

namespace {

constexpr int kMainWidth = 500;
constexpr int kMainHeight = 640;
constexpr int kCorner = 20;

// A window request: answered at once, the window work posted to the UI loop so that it runs
// after the answer has left.
QueryOperation WindowRequest(std::function<void(const BrowserPtr&)> work) {
    QueryOperation op;
    // Only the browser's window is needed, so these requests also work while there is no service
    // object.
    op.needsRunner = false;
    op.run = [work = std::move(work)](const QueryCall& call) {
        // Without a window nothing can be done; the page still gets its answer.
        if (!GetRootWindow(call.browser)) {
            call.Failure(kNoWindow);
            return;
        }
        call.Success("");
        BrowserPtr browser = call.browser;
        // Work and browser are captured by copy, since the task runs after this call has returned.
        tav::browser::PostTask(tav::browser::ThreadId::kUI, [work, browser] { work(browser); });
    };
    return op;
}

}  // namespace

HostWindow* GetRootWindow(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return browser ? browser->GetHost() : nullptr;
}

// The position comes in relative to the display's origin and leaves in absolute coordinates, so
// calling this twice on one rectangle would add the origin twice.
void FitRectToDisplay(const Rect& display, Rect& window) {
    window.x += display.x;
    window.y += display.y;
    if (window.x < display.x) window.x = display.x;
    if (window.y < display.y) window.y = display.y;
    // The size must be capped before the right and bottom edges are checked; otherwise that
    // correction could push the window past the left or top edge. On a display 1920 wide at x 0, a
    // window 500 wide at 1800 ends at 2300 and moves to 1420.
    if (window.width >= display.width) window.width = display.width;
    if (window.height >= display.height) window.height = display.height;
    if (window.x + window.width >= display.x + display.width)
        window.x = display.x + display.width - window.width;
    if (window.y + window.height >= display.y + display.height)
        window.y = display.y + display.height - window.height;
}

void SetWindowBounds(const BrowserPtr& browser, int x, int y, int width, int height) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    HostWindow* window = GetRootWindow(browser);
    if (!window) return;
    Rect rect{x, y, width, height};
    FitRectToDisplay(window->GetWorkArea(), rect);
    const ShowCommand state = window->GetShowState();
    if (state == ShowCommand::kMinimize || state == ShowCommand::kMaximize) {
        // The restored position is what changes; the window then comes back there.
        if (rect.width != 0 && rect.height != 0) window->SetBounds(rect);
        // Also reached when the width or height is 0; the window then comes back at its old
        // bounds.
        window->Show(ShowCommand::kRestore);
    } else {
        window->SetBounds(rect);
    }
}

// The system menu flag matters only for kNormal; minimising goes straight to the final Show.
void ShowMainWindow(const BrowserPtr& browser, ShowCommand command, bool with_system_menu) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    HostWindow* window = GetRootWindow(browser);
    if (!window) return;
    const Rect screen = window->GetScreen();
    const int cx = screen.width;
    const int cy = screen.height;
    if (command == ShowCommand::kMaximize) {
        window->SetRoundedShape(cx + 1, cy + 1, kCorner, /*redraw=*/true);
    } else if (command == ShowCommand::kNormal) {
        // On a 1920 by 1080 screen this gives 710 and 220, which SetWindowBounds takes as relative
        // to the work area.
        SetWindowBounds(browser, (cx - kMainWidth) / 2, (cy - kMainHeight) / 2, kMainWidth,
                        kMainHeight);
        if (with_system_menu) {
            window->ClearShape(/*redraw=*/true);
            window->SetSystemFrame(true);
            // Hidden and minimised are passing states here; the Show at the end brings the window
            // to normal.
            window->Show(ShowCommand::kHide);
            window->Show(ShowCommand::kMinimize);
        } else {
            window->SetSystemFrame(false);
            window->SetRoundedShape(kMainWidth + 1, kMainHeight + 1, kCorner, /*redraw=*/false);
        }
    }
    window->Show(command);
}

void AddWindowQueries(QueryOperationTable& table) {
    auto show = [](ShowCommand command, bool with_system_menu) {
        return WindowRequest([command, with_system_menu](const BrowserPtr& browser) {
            ShowMainWindow(browser, command, with_system_menu);
        });
    };
    table["Window.Minimize"] = show(ShowCommand::kMinimize, false);
    table["Window.Normal"] = show(ShowCommand::kNormal, false);
    table["Window.NormalWithSysmenu"] = show(ShowCommand::kNormal, true);
    table["Window.Maximized"] = show(ShowCommand::kMaximize, false);
    // After the page's submissions: the program's end drops those that have not started.
    table["Window.Destroy"] = AfterSends(WindowRequest([](const BrowserPtr& browser) {
        // Looked up again, because the window may have closed after the answer was sent.
        if (HostWindow* window = GetRootWindow(browser)) window->RequestClose();
    }));
}

}  // namespace tav::bridge

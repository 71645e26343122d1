#pragma once
// The main window operations behind the window requests. The browser's host window stands in
// for the top-level window; the operations run on the UI thread, posted there by the requests.
#include "platform/browser/browser.h"

namespace tav::bridge {

// The main window that contains the browser (its host), or nullptr.
tav::browser::HostWindow* GetRootWindow(const tav::browser::BrowserPtr& browser);

// Moves the window rectangle by the display's origin and pulls it inside the display; a
// rectangle larger than the display is cut to it. There is no lower bound on the size.
void FitRectToDisplay(const tav::browser::Rect& display, tav::browser::Rect& window);

// Places the main window at the rectangle, relative to the work area of its display and
// fitted into it; a minimised or maximised window is restored there.
void SetWindowBounds(const tav::browser::BrowserPtr& browser, int x, int y, int width, int height);

// Minimise, the centred 500×640 borderless (or framed) window, or maximise; see the requests.
void ShowMainWindow(const tav::browser::BrowserPtr& browser, tav::browser::ShowCommand command,
                    bool with_system_menu);

}  // namespace tav::bridge

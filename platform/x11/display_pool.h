#pragma once
// The connections to the X server of the program's small windows that draw text with Xft (the
// notice box, the page dialogs). Such a connection is never closed: once its window has gone,
// it waits here for the next window. Closing one and opening the next gave the new connection
// the address of the one just closed, and the X libraries that keep state per connection by its
// address (the RENDER extension's, Xft's) then now and then took the old connection's state for
// the new one's: the first font the window opened waited for good for a reply, or Xlib stopped
// the program with replies it did not expect. Windows that show at the same time each have a
// connection of their own.

namespace tav::x11 {

// A connection (Display*) to $DISPLAY, opened for use from several threads: one a window gave
// back, else a new one; nullptr when none can be opened. Any thread.
void* TakeDisplay();

// A connection from TakeDisplay whose window and the window's resources are gone: what it still
// had in its queue is dropped and it waits for the next TakeDisplay. Any thread.
void GiveBackDisplay(void* display);

}  // namespace tav::x11

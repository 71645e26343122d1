// A stand-in of the client for the companion's tests: a process of its own that holds a window
// of the class and title given (the client's main window) until it is killed.
#include <unistd.h>

#include "platform/ipc/local_window.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto window =
        tav::LocalWindow::Create(argv[1], argv[2], [](const tav::CopyData&) { return 0; });
    if (!window) return 1;
    for (;;) ::pause();
}

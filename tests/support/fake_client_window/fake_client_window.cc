// A stand-in of the client for the companion's tests: a process of its own that holds a window
// of the class and title given (the client's main window) until it is killed; with a third
// argument it also holds the lock of that file, as the client holds its data folder's
// "tavclientedu.lock".
#include <unistd.h>

#include <memory>

#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    std::unique_ptr<tav::SingleInstanceLock> lock;
    if (argc == 4) {
        lock = std::make_unique<tav::SingleInstanceLock>(tav::SingleInstanceLock::AtPath{argv[3]});
        if (!lock->Held()) return 1;
    }
    auto window =
        tav::LocalWindow::Create(argv[1], argv[2], [](const tav::CopyData&) { return 0; });
    if (!window) return 1;
    for (;;) ::pause();
}

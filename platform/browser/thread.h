#pragma once
// The logical threads of the browser framework and the one road onto each of them.
#include <chrono>
#include <functional>

namespace tav::browser {

// Logical threads. UI, IO and FILE live in the browser process, kRenderer is the main thread
// of a renderer process. kNetwork, also in the browser process, is for transfers that wait on a
// server: several workers, so that a stalled server holds up neither the UI thread nor the FILE
// thread's saves nor another transfer.
enum class ThreadId { kUI = 0, kIO = 1, kFile = 2, kRenderer = 3, kNetwork = 4 };
inline constexpr int kThreadCount = 5;

using Task = std::function<void()>;

// Posts the task to the thread; false when no backend is running (the task is dropped).
// Any thread.
bool PostTask(ThreadId thread, Task task);

// Posts the task to the thread once `delay` has passed; it is dropped when the thread stops
// before. False when no backend is running (the task is dropped). Any thread.
bool PostDelayedTask(ThreadId thread, Task task, std::chrono::milliseconds delay);

// True when the calling code runs on that logical thread. Any thread.
bool CurrentlyOn(ThreadId thread);

const char* ThreadName(ThreadId thread);

}  // namespace tav::browser

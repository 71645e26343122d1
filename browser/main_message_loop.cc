#include "browser/main_message_loop.h"

namespace tavclient {

namespace {
MainMessageLoop* g_main_message_loop = nullptr;
}

MainMessageLoop* MainMessageLoop::Get() { return g_main_message_loop; }

MainMessageLoop::MainMessageLoop() { g_main_message_loop = this; }

MainMessageLoop::~MainMessageLoop() {
    if (g_main_message_loop == this) g_main_message_loop = nullptr;
}

MainMessageLoopStd::MainMessageLoopStd(std::function<void()> run, std::function<void()> quit)
    : run_(std::move(run)), quit_(std::move(quit)) {}

int MainMessageLoopStd::Run() {
    if (run_) run_();
    return 0;
}

void MainMessageLoopStd::Quit() {
    if (quit_) quit_();
}

void MainMessageLoopStd::PostTask(tav::browser::Task task) {
    tav::browser::PostTask(tav::browser::ThreadId::kUI, std::move(task));
}

bool MainMessageLoopStd::RunsTasksOnCurrentThread() const {
    return tav::browser::CurrentlyOn(tav::browser::ThreadId::kUI);
}

}  // namespace tavclient

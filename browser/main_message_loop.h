#pragma once
// The browser process's main loop, and the one road onto the main thread for the shell's
// windows. The standard loop lets the browser backend run its own UI loop on the calling thread.
#include <functional>

#include "platform/browser/thread.h"

namespace tavclient {

class MainMessageLoop {
  public:
    // The process's loop, nullptr before construction and after destruction.
    static MainMessageLoop* Get();
    MainMessageLoop(const MainMessageLoop&) = delete;
    MainMessageLoop& operator=(const MainMessageLoop&) = delete;
    virtual ~MainMessageLoop();

    // Runs until Quit; the exit code.
    virtual int Run() = 0;
    // Any thread.
    virtual void Quit() = 0;
    virtual void PostTask(tav::browser::Task task) = 0;
    virtual bool RunsTasksOnCurrentThread() const = 0;
    // Dialog routing is the backend's own on this platform.
    virtual void SetCurrentModelessDialog(unsigned long window) { (void)window; }

    void PostClosure(std::function<void()> closure) { PostTask(std::move(closure)); }

  protected:
    MainMessageLoop();
};

class MainMessageLoopStd : public MainMessageLoop {
  public:
    // run: the backend's UI loop until quit; quit: ends it (any thread).
    MainMessageLoopStd(std::function<void()> run, std::function<void()> quit);
    int Run() override;
    void Quit() override;
    void PostTask(tav::browser::Task task) override;
    bool RunsTasksOnCurrentThread() const override;

  private:
    std::function<void()> run_;
    std::function<void()> quit_;
};

}  // namespace tavclient

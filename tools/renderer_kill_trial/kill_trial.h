#pragma once
// The renderer-kill trial: tavclientedu runs headless against the demonstration API, the
// pupil logs in, and each press of the trial page saves one exam result with a recording
// ("Exam.SaveQytkScore"); the trial kills the program's renderer child a chosen time after the
// press (or before it, while the page waits for nothing), and the page sends the save again
// when it is told to ("-1 渲染进程已重启，请重试"). Afterwards the trial counts the rows the
// press stored and the answers the page heard. Used by the whole-program tests and by the
// renderer_kill_trial tool.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/process/child_process.h"

namespace killtrial {

struct Paths {
    std::string program;   // tavclientedu
    std::string demo_api;  // the demonstration API
};

// What came of one press.
struct Press {
    int object = 0;              // the result's objId (one per press)
    int rows = 0;                // rows stored for it
    int answers = 0;             // successful answers the page heard
    int restart_fails = 0;       // failures the page heard because the renderer restarted
    bool killed = false;         // a renderer child was killed and another took its place
    bool answer_is_row = false;  // the answer names the stored row (the only one)
    std::string Describe() const;
};

// Removes the folder once no process names it on its command line or in its environment any
// more: the program's browser, its renderer child and the cleaner of its profile outlive the
// program's exit and write there until they end (and so may what the audio libraries start),
// so a folder removed at once would be made again by them. Those that have not ended within
// moments are ended (SIGTERM, then SIGKILL). True when the folder is gone.
bool RemoveWhenUnused(const std::filesystem::path& folder);

// From now on the trial makes no file, folder or process: the run is ending (a signal), and what
// it removes stays removed. Waits for a file or process being made at the moment.
void StopMaking();

// One session of the program; at most five kills in a minute (the program starts its renderer
// again no more often than that).
class Session {
  public:
    explicit Session(Paths paths);
    // Ends the program and the API and removes the session's folders (RemoveWhenUnused).
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the demonstration API and the program in a new home folder and waits until the
    // pupil has logged in; false with the reason.
    bool Start(std::string* error);
    // One press; the renderer child is killed `delay` after the page made it. With `before`,
    // the child is killed first, and the press comes once another has taken its place: the
    // save is then the page's first call to the new renderer.
    Press PressAndKill(std::chrono::milliseconds delay, bool before = false);
    // The console log and the program's error output, for a failure's message.
    std::string Log();

  private:
    std::string Console() const;
    bool WaitForConsole(const std::string& text, std::chrono::milliseconds limit);
    pid_t Renderer() const;
    bool KillRenderer();

    Paths paths_;
    std::filesystem::path home_;
    std::filesystem::path runtime_;
    std::unique_ptr<tav::ChildProcess> api_;
    std::unique_ptr<tav::ChildProcess> program_;
    int presses_ = 0;
};

}  // namespace killtrial

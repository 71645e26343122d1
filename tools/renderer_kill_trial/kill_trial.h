#pragma once
// The renderer-kill trial: tavclientedu runs against the demonstration API (headless, or in its
// window on a display), the pupil logs in, and each press of the trial page saves one exam
// result with a recording ("Exam.SaveQytkScore"); the trial kills the program's renderer child a
// chosen time after the press (or before it, while the page waits for nothing), and the page
// sends the save again when it is told to ("-1 渲染进程已重启，请重试"). Afterwards the trial
// counts the rows the press stored and the answers the page heard. A burst is thousands of such
// saves sent at once, with the child killed at one moment or more while they are in flight.
// Used by the whole-program tests and by the renderer_kill_trial tool.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/child_process.h"

namespace killtrial {

struct Paths {
    Paths(std::string program_path, std::string demo_api_path)
        : program(std::move(program_path)), demo_api(std::move(demo_api_path)) {}
    std::string program;   // tavclientedu (or an installation's launcher)
    std::string demo_api;  // the demonstration API
    // The X display the program shows its window on; "" runs it headless.
    std::string display;
    bool off_screen = false;  // on a display: drawn off-screen
    // How many processor cores the program and everything it starts may run on (the first ones
    // this process may use); 0: all of them.
    int cores = 0;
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

// What came of one burst.
struct Burst {
    int first = 0;          // the objId of its first save; the others follow
    int count = 0;          // saves sent at once
    int kills = 0;          // renderer children killed while they were in flight
    int answered = 0;       // saves whose success the page heard (once each)
    int failed = 0;         // saves whose failure the page heard
    int unanswered = 0;     // saves the page heard nothing of (within the trial's bound)
    int twice_heard = 0;    // saves whose answer the page heard more than once
    int missing = 0;        // saves that stored no row
    int doubled = 0;        // saves that stored more than one row
    int extra_rows = 0;     // rows beyond one per save
    int wrong_answers = 0;  // successes that name another save's row (or none)
    std::string Describe() const;
    bool Sound() const {
        return answered == count && failed == 0 && unanswered == 0 && twice_heard == 0 &&
               missing == 0 && doubled == 0 && wrong_answers == 0;
    }
};

// Keeps the first `count` cores this process may use busy (a spinning thread on each) while it
// lives: a school PC whose two cores are taken by something else.
class BusyCores {
  public:
    explicit BusyCores(int count);
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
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
    // `count` saves sent by the page at once; the renderer child is killed `kills[0]` after the
    // page was asked for them, and each further time that long after the previous child's
    // successor took its place. Waits (bounded) until the page has heard of every save. With
    // `busy`, that many cores are kept busy (BusyCores) from the burst until the last kill.
    Burst BurstAndKill(int count, const std::vector<std::chrono::milliseconds>& kills,
                       int busy = 0);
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
    int next_burst_ = 100000;  // objIds of bursts, far from those of presses
};

}  // namespace killtrial

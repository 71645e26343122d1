/*
 * Runs real programs, mostly short shell scripts, to check how children are started, fed, read and
 * ended. RunProcess does it all in one call and returns a result; ChildProcess offers the same as
 * separate steps; SpawnDetached starts a program and does not wait for it. Three outcomes are kept
 * apart throughout: a program that never started has an error number, one that ended has an exit
 * code, and one that was killed has a signal.
 */
#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using tav::ProcessOptions;
using tav::RunProcess;

// Gives options for a shell script; tests adjust single fields of the returned value before the
// run.
ProcessOptions Shell(const std::string& script) {
    ProcessOptions o;
    o.argv = {"/bin/sh", "-c", script};
    o.timeout = 20s;  // a bound for a broken test, never reached by a good one
    return o;
}

TEST(RunProcessTest, CollectsBothStreamsAndExitCode) {
    struct Case {
        const char* script;
        const char* out;
        const char* err;
        int exitCode;
    } cases[] = {
        {"echo out; echo err >&2; exit 3", "out\n", "err\n", 3},
        {"printf abc", "abc", "", 0},
        {"exit 255", "", "", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = RunProcess(Shell(c.script));
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.Succeeded(), c.exitCode == 0);
    }
}

TEST(RunProcessTest, ArgumentsReachTheChildUnchangedWithoutAShell) {
    ProcessOptions o;
    // A shell would expand $HOME and *, strip the quotes and run what follows the semicolon. The
    // output has to show all of it as written.
    o.argv = {"/bin/echo", "a b", "\"q\"", "$HOME", "x;rm -rf y", "*"};
    auto r = RunProcess(o);
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, "a b \"q\" $HOME x;rm -rf y *\n");
}

TEST(RunProcessTest, DrainsOutputLargerThanAPipeAndKeepsTheCap) {
    // Both amounts exceed the usual 64 KiB of a Linux pipe. Reading one stream to its end before
    // the other would hang: the child blocks on the full error pipe while its output is still
    // open.
    auto r = RunProcess(Shell("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2"));
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out.size(), 1000000u);
    EXPECT_EQ(r.err.size(), 300000u);

    auto capped = Shell("head -c 500000 /dev/zero");
    // The first 1000 bytes are kept and the rest is still read but thrown away; otherwise the
    // child would stall on a full pipe.
    capped.maxOutputBytes = 1000;
    r = RunProcess(capped);
    ASSERT_TRUE(r.Succeeded());  // the child was not blocked by the cap
    EXPECT_EQ(r.out.size(), 1000u);
}

TEST(RunProcessTest, FeedsInputWhileDraining) {
    ProcessOptions o;
    o.argv = {"/bin/cat"};
    // cat writes while it reads, so a caller that sent all the input before reading would block,
    // and so would cat. The "end" shows that the tail arrived too.
    o.input = std::string(700000, 'x') + "end";
    o.timeout = 20s;
    auto r = RunProcess(o);
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, *o.input);

    // A child that reads nothing must not end the caller through SIGPIPE.
    auto ignoring = Shell("exit 0");
    // Too much to fit into a pipe, so input is left over when the child exits. That does not count
    // against the run.
    ignoring.input = std::string(2000000, 'y');
    r = RunProcess(ignoring);
    EXPECT_TRUE(r.Succeeded());
}

TEST(RunProcessTest, StandardInputIsEmptyByDefault) {
    // If the child shared the caller's input, cat could wait there for ever; with empty input it
    // ends at once.
    auto r = RunProcess(Shell("cat; echo done"));
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, "done\n");
}

TEST(RunProcessTest, TimeOutKillsTheChild) {
    // exec turns the shell into the sleep itself, so the kill hits the process that is waiting and
    // no grandchild is left over.
    auto o = Shell("echo begun; exec sleep 30");
    o.timeout = 300ms;
    auto r = RunProcess(o);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.termSignal, SIGKILL);
    // A killed child has no exit code, so this is -1 and the signal tells how it ended. Output
    // written before the kill is kept.
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.out, "begun\n");
    EXPECT_FALSE(r.Succeeded());
}

TEST(RunProcessTest, ChildEndingBeforeItsBackgroundProgramIsNotWaitedFor) {
    // The background sleep keeps the output pipe open; the run must still end with the child.
    auto o = Shell("sleep 5 & echo started");
    auto r = RunProcess(o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, "started\n");
}

TEST(RunProcessTest, StartFailures) {
    ProcessOptions missing;
    missing.argv = {"/nonexistent/program"};
    auto r = RunProcess(missing);
    // A program that cannot be executed counts as not started, with the system's error number, and
    // not as a child with an exit code.
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.spawnError, ENOENT);
    EXPECT_FALSE(r.Succeeded());

    ProcessOptions empty;
    // An empty argument list names no program and is refused as an invalid argument.
    r = RunProcess(empty);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.spawnError, EINVAL);

    ProcessOptions noFolder;
    noFolder.argv = {"/bin/true"};
    noFolder.workingDir = "/nonexistent/folder";
    r = RunProcess(noFolder);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.spawnError, 0);
}

TEST(RunProcessTest, WorkingFolderEnvironmentAndPathSearch) {
    tavtest::TempDir dir;
    ProcessOptions o;
    o.argv = {"pwd"};
    o.searchPath = true;
    o.workingDir = dir.path().string();
    auto r = RunProcess(o);
    ASSERT_TRUE(r.Succeeded());
    // Cuts off the newline that pwd prints, and compares with the canonical path because the
    // temporary folder may lie behind a link.
    EXPECT_EQ(std::filesystem::path(r.out.substr(0, r.out.size() - 1)),
              std::filesystem::canonical(dir.path()));

    ProcessOptions env;
    env.argv = {"/usr/bin/env"};
    // The list replaces the environment instead of adding to it: env prints this one line and
    // nothing inherited.
    env.environment = std::vector<std::string>{"ONLY=this"};
    r = RunProcess(env);
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, "ONLY=this\n");
}

TEST(FindExecutableTest, LooksInTheGivenFoldersForExecutableFiles) {
    tavtest::TempDir dir;
    auto exe = dir.write("bin/tool", "#!/bin/sh\n");
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    dir.write("bin/plain", "not executable");
    // A folder usually has its execute bits set too, so testing the permission alone would wrongly
    // accept it.
    std::filesystem::create_directories(dir.path() / "bin/folder");
    // Starts with a folder that does not exist, which the search must pass over.
    const std::string paths = "/nonexistent:" + (dir.path() / "bin").string();

    EXPECT_EQ(tav::FindExecutable("tool", paths.c_str()), (dir.path() / "bin/tool").string());
    EXPECT_EQ(tav::FindExecutable("plain", paths.c_str()), "");
    EXPECT_EQ(tav::FindExecutable("folder", paths.c_str()), "");
    EXPECT_EQ(tav::FindExecutable("missing", paths.c_str()), "");
    EXPECT_EQ(tav::FindExecutable("", paths.c_str()), "");
    // A name that is already a path is taken as it is, even with an empty search list.
    EXPECT_EQ(tav::FindExecutable(exe.string(), ""), exe.string());
    EXPECT_EQ(tav::FindExecutable("sh"), tav::FindExecutable("sh", "/usr/bin:/bin"));
}

TEST(ChildProcessTest, StepsKillAndRefusedSecondStart) {
    tav::ChildProcess child;
    auto o = Shell("exec sleep 30");
    ASSERT_TRUE(child.Start(o));
    EXPECT_GT(child.Pid(), 0);
    EXPECT_TRUE(child.IsRunning());
    // Refused while the first child runs, which is left untouched, as the wait and the kill below
    // show.
    EXPECT_FALSE(child.Start(o));
    EXPECT_EQ(child.SpawnError(), EBUSY);
    // Running out of time only returns false; unlike the time limit of RunProcess it does not kill
    // the child.
    EXPECT_FALSE(child.Wait(50ms));

    child.Kill(SIGTERM);
    EXPECT_TRUE(child.Wait(10s));
    EXPECT_TRUE(child.Ended());
    EXPECT_EQ(child.TermSignal(), SIGTERM);
    EXPECT_FALSE(child.IsRunning());

    // The object can run the next child once the first has ended.
    ASSERT_TRUE(child.Start(Shell("exit 7")));
    EXPECT_TRUE(child.Wait(10s));
    // The new exit code has taken the place of the first child's outcome.
    EXPECT_EQ(child.ExitCode(), 7);
}

}  // namespace

namespace {

TEST(SpawnDetachedTest, ChildRunsOnItsOwnAndIsReaped) {
    tavtest::TempDir dir;
    const std::string marker = (dir.path() / "done").string();
    tav::ProcessOptions o;
    // The argument after the script becomes $0, so the marker's path reaches the shell as data and
    // needs no quoting inside the script.
    o.argv = {"/bin/sh", "-c", "echo noise; echo $$ > \"$0\"", marker};
    int error = 0;
    const pid_t pid = tav::SpawnDetached(o, &error);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(error, 0);
    // It ran in a session of its own and, once ended, left no zombie behind.
    for (int i = 0; i < 500 && (!std::filesystem::exists(marker) || ::kill(pid, 0) == 0); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::exists(marker));
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still exists, so
    // the failure here means the child has been reaped.
    EXPECT_NE(::kill(pid, 0), 0);

    tav::ProcessOptions missing;
    missing.argv = {"/nonexistent/program"};
    EXPECT_EQ(tav::SpawnDetached(missing, &error), -1);
    EXPECT_EQ(error, ENOENT);
}

}  // namespace

TEST(RunProcessMergedOutputTest, ErrorLinesArriveInTheOutputInTheOrderWritten) {
    tav::ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "echo one; echo two >&2; echo three; echo four >&2"};
    // With two separate pipes the order between the streams would be lost; here the lines must
    // come out exactly as written, and the error text stays empty.
    options.mergeErrorIntoOutput = true;
    const tav::ProcessResult result = tav::RunProcess(options);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.out, "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(result.err, "");
}

#include "platform/ipc/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/lock_churn.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using tav::SingleInstanceLock;

constexpr char kClientMutex[] = "TavurinEdu-{28EFFE2A-BAC6-44A1-8B76-73D56931CFF9}";

class SingleInstanceTest : public ::testing::Test {
  protected:
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv env_{"TAV_RUNTIME_DIR", runtime_.path().string()};
};

TEST_F(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstGoes) {
    auto first = std::make_unique<SingleInstanceLock>(kClientMutex);
    ASSERT_TRUE(first->Held());
    EXPECT_FALSE(first->AlreadyExists());
    EXPECT_EQ(first->error(), 0);

    SingleInstanceLock second(kClientMutex);
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Held());

    // Mutex names are compared exactly: other names and other letter case are other mutexes.
    SingleInstanceLock other("TavExamProtectEdu-OSS");
    SingleInstanceLock other_case("tavexamprotectedu-oss");
    EXPECT_TRUE(other.Held());
    EXPECT_TRUE(other_case.Held());

    first.reset();
    SingleInstanceLock third(kClientMutex);
    EXPECT_TRUE(third.Held());
    third.Close();
    EXPECT_FALSE(third.Held());
    EXPECT_TRUE(SingleInstanceLock(kClientMutex).Held());
}

TEST_F(SingleInstanceTest, LockFileIsPrivateAndInTheRuntimeFolder) {
    SingleInstanceLock lock(kClientMutex);
    const std::string path = SingleInstanceLock::LockFilePath(kClientMutex);
    EXPECT_EQ(path.rfind(runtime_.dir(), 0), 0u) << path;
    // Only safe characters in the name, whatever the mutex name holds.
    const std::string name = path.substr(runtime_.dir().size());
    EXPECT_EQ(
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"),
        std::string::npos)
        << name;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(SingleInstanceLock::LockFilePath("a/../b"),
              SingleInstanceLock::LockFilePath("a_.._b"));
}

// A lock on a file of a folder (a data folder): held against every other holder whatever its
// runtime folder, with the holder's note for the one refused; a missing or foreign file reads
// as no holder, and a link is never followed.
TEST_F(SingleInstanceTest, ALockOnAFolderFileCarriesItsHoldersNote) {
    tavtest::TempDir data;
    const std::string path = data.dir() + "program.lock";
    auto first = std::make_unique<SingleInstanceLock>(SingleInstanceLock::AtPath{path});
    ASSERT_TRUE(first->Held());
    ASSERT_TRUE(first->WriteNote("/run/user/1/window.sock\n"));
    {
        tavtest::TempDir otherRuntime;
        tavtest::ScopedEnv env("TAV_RUNTIME_DIR", otherRuntime.path().string());
        SingleInstanceLock second(SingleInstanceLock::AtPath{path});
        EXPECT_TRUE(second.AlreadyExists());
        EXPECT_FALSE(second.WriteNote("mine"));
    }
    const SingleInstanceLock::Holder holder = SingleInstanceLock::ReadHolder(path);
    EXPECT_EQ(holder.pid, ::getpid());
    EXPECT_EQ(holder.note, "/run/user/1/window.sock\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    first.reset();
    EXPECT_TRUE(SingleInstanceLock(SingleInstanceLock::AtPath{path}).Held());

    EXPECT_EQ(SingleInstanceLock::ReadHolder(data.dir() + "missing.lock").pid, -1);
    data.write("text.lock", "not a process id\nnote");
    EXPECT_EQ(SingleInstanceLock::ReadHolder(data.dir() + "text.lock").pid, -1);
    ASSERT_EQ(::symlink(path.c_str(), (data.dir() + "link.lock").c_str()), 0);
    SingleInstanceLock through_link(SingleInstanceLock::AtPath{data.dir() + "link.lock"});
    EXPECT_FALSE(through_link.Held());
    EXPECT_FALSE(through_link.AlreadyExists());
    EXPECT_EQ(SingleInstanceLock::ReadHolder(data.dir() + "link.lock").pid, -1);
}

// The file's first line outlives its holder; whether a process holds the lock now is the
// system's to say. The same name in two scopes is two locks.
TEST_F(SingleInstanceTest, HolderAndScopesAreTold) {
    tavtest::TempDir data;
    const std::string path = data.dir() + "tavclientedu.lock";
    {
        SingleInstanceLock lock(SingleInstanceLock::AtPath{path});
        ASSERT_TRUE(lock.Held());
        EXPECT_TRUE(SingleInstanceLock::HeldBy(path, ::getpid()));
        EXPECT_FALSE(SingleInstanceLock::HeldBy(path, ::getpid() + 1));
    }
    EXPECT_EQ(SingleInstanceLock::ReadHolder(path).pid, ::getpid());  // left behind
    EXPECT_FALSE(SingleInstanceLock::HeldBy(path, ::getpid()));
    EXPECT_FALSE(SingleInstanceLock::HeldBy(data.dir() + "missing.lock", ::getpid()));

    SingleInstanceLock a(SingleInstanceLock::InScope{"TavExamProtectEdu-OSS", "/home/a"});
    SingleInstanceLock b(SingleInstanceLock::InScope{"TavExamProtectEdu-OSS", "/home/b"});
    SingleInstanceLock unscoped("TavExamProtectEdu-OSS");
    EXPECT_TRUE(a.Held());
    EXPECT_TRUE(b.Held());
    EXPECT_TRUE(unscoped.Held());
    SingleInstanceLock again(SingleInstanceLock::InScope{"TavExamProtectEdu-OSS", "/home/a"});
    EXPECT_TRUE(again.AlreadyExists());
}

// Reads one byte from `fd`, waiting at most 10 s.
bool ReadByte(int fd, char* byte) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1 && ::read(fd, byte, 1) == 1;
}

TEST_F(SingleInstanceTest, ReleasedWhenTheHoldingProcessDies) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        SingleInstanceLock lock(kClientMutex);
        const char state = lock.Held() ? 'H' : 'N';
        if (::write(ready[1], &state, 1) != 1) ::_exit(2);
        for (int i = 0; i < 300; ++i) ::usleep(100000);  // killed long before
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    const bool got = ReadByte(ready[0], &state);
    ::close(ready[0]);
    {
        SingleInstanceLock while_child_holds(kClientMutex);
        EXPECT_TRUE(while_child_holds.AlreadyExists());
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(got);
    ASSERT_EQ(state, 'H');

    SingleInstanceLock after(kClientMutex);
    EXPECT_TRUE(after.Held());
}

// The machine's table of locks changes all the time (browsers, databases); a lock held all along
// is still told as held while others are taken and let go around it.
TEST_F(SingleInstanceTest, AHeldLockIsToldWhileOtherLocksComeAndGo) {
    const std::string path = (runtime_.path() / "held.lock").string();
    SingleInstanceLock held(SingleInstanceLock::AtPath{path});
    ASSERT_TRUE(held.Held());
    // Two processes take and let go 300 locks each, over and over, while the lock is asked after.
    tavtest::LockChurn churn(runtime_.path().string(), 2, 300);
    ASSERT_EQ(churn.size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int missed = 0;
    for (int i = 0; i < 3000; ++i)
        if (!SingleInstanceLock::HeldBy(path, ::getpid())) ++missed;
    EXPECT_EQ(missed, 0) << "of 3000 asks";
    EXPECT_FALSE(SingleInstanceLock::HeldBy(path, ::getpid() == 1 ? 2 : 1));
}

TEST_F(SingleInstanceTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
    SingleInstanceLock lock(kClientMutex);
    ASSERT_TRUE(lock.Held());
    pid_t child = 0;
    char arg0[] = "sleep";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    lock.Close();
    SingleInstanceLock next(kClientMutex);
    const bool held = next.Held();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(held);
}

// A waiting holder gets the lock once the holder lets it go within the wait, and is refused
// when the wait ends first.
TEST_F(SingleInstanceTest, WaitingHolderTakesTheLockOnceItIsLetGo) {
    auto first = std::make_unique<SingleInstanceLock>(kClientMutex);
    ASSERT_TRUE(first->Held());
    SingleInstanceLock refused(kClientMutex, std::chrono::milliseconds(100));
    EXPECT_TRUE(refused.AlreadyExists());
    EXPECT_FALSE(refused.Held());

    std::thread release([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first.reset();
    });
    SingleInstanceLock waiting(kClientMutex, std::chrono::seconds(30));
    release.join();
    EXPECT_TRUE(waiting.Held());
    EXPECT_FALSE(waiting.AlreadyExists());
}

}  // namespace

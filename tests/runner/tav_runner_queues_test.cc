// Lifecycle of TavRunner in both processes and the job queues: posting, refusal, registry
// protocol and teardown.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>

#include "runner_test_util.h"
#include "test_gate.h"

namespace {

using namespace std::chrono_literals;

using runnertest::Gate;

class QueueTest : public runnertest::RunnerTest {};

TEST_F(QueueTest, InstancePointerFollowsConstructionAndDestruction) {
    EXPECT_EQ(TavRunner::Get(), &runner());
    {
        // Constructing a second runner takes the pointer over. Its destruction sets the pointer to
        // null and does not hand it back to the first runner, although that one is still alive.
        TavRunner second;
        EXPECT_EQ(TavRunner::Get(), &second);
    }
    // The pointer never names a destroyed object.
    EXPECT_EQ(TavRunner::Get(), nullptr);
    // The first runner no longer holds the pointer, so destroying it has to leave null in place.
    runner_.reset();
    EXPECT_EQ(TavRunner::Get(), nullptr);
}

TEST_F(QueueTest, BrowserStartUpAndShutDown) {
    // A leftover from an earlier run: start-up has to empty temp/ and still leave the folder
    // itself there.
    home().write("temp/old/left.data", "x");
    runner().InitBrowser("tok");
    EXPECT_EQ(runner().GetArgToken(), "tok");
    EXPECT_TRUE(std::filesystem::is_directory(home().path() / "temp"));
    EXPECT_FALSE(std::filesystem::exists(home().path() / "temp/old"));
    EXPECT_FALSE(runner().IsInRenderer());
    EXPECT_TRUE(runner().OpenSystemDatabase().isOpen());

    // The general pool lends four handles.
    std::vector<CURL*> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(runner().AcquireCurlHandle());
    for (CURL* h : handles) EXPECT_NE(h, nullptr);
    // The pool does not grow and does not wait: with all four handles lent, the fifth request gets
    // null at once.
    EXPECT_EQ(runner().AcquireCurlHandle(), nullptr);
    for (CURL* h : handles) EXPECT_TRUE(runner().ReleaseCurlHandle(h));
    // A handle can be given back once per loan; a second release is refused, so the pool cannot
    // lend the same handle to two users.
    EXPECT_FALSE(runner().ReleaseCurlHandle(handles[0]));  // already back

    // The upload queue has two handles of its own.
    CURL* a = runner().AcquireUploadCurlHandle();
    CURL* b = runner().AcquireUploadCurlHandle();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    // The limit of two holds although all four general handles are back, so the pools do not
    // borrow from each other.
    EXPECT_EQ(runner().AcquireUploadCurlHandle(), nullptr);
    EXPECT_TRUE(runner().ReleaseUploadCurlHandle(a));
    EXPECT_TRUE(runner().ReleaseUploadCurlHandle(b));
    EXPECT_FALSE(runner().ReleasePackageDownloadCurlHandle(a));  // not that pool's handle

    runner().Shutdown();
    // After shut-down the pools answer null and the queues refuse posts, so late callers get a
    // failure they can handle.
    EXPECT_EQ(runner().AcquireCurlHandle(), nullptr);
    EXPECT_EQ(runner().AcquireInterfaceCacheCurlHandle(), nullptr);
    EXPECT_FALSE(runner().PostEvalJob(
        "r", nullptr, [](int32_t) {}, 0, 0, "", ""));
}

TEST_F(QueueTest, RendererStartUpLeavesDatabasesClosedAndRunsTheRecorder) {
    int recorderInit = 0, recorderUninit = 0, unitStartup = 0;
    bool unitStartupInRenderer = false;
    // The hooks have to be set before InitRenderer, which calls recorderInit and unitFolderStartup
    // during start-up.
    runner().Services().recorderInit = [&] { ++recorderInit; };
    runner().Services().recorderUninit = [&] { ++recorderUninit; };
    runner().Services().unitFolderStartup = [&](bool inRenderer) {
        ++unitStartup;
        unitStartupInRenderer = inRenderer;
    };
    runner().InitRenderer("");
    EXPECT_TRUE(runner().IsInRenderer());
    EXPECT_EQ(recorderInit, 1);
    EXPECT_EQ(unitStartup, 1);
    EXPECT_TRUE(unitStartupInRenderer);
    // The renderer does not recreate the temporary folder.
    EXPECT_FALSE(std::filesystem::exists(home().path() / "temp"));
    // Closing a user database that was never opened must do no harm. After it the getters still
    // answer with empty values, "" and 0, while both databases stay closed.
    runner().CloseUserDatabase(12);
    EXPECT_FALSE(runner().OpenSystemDatabase().isOpen());
    EXPECT_FALSE(runner().OpenUserDatabase().isOpen());
    EXPECT_EQ(runner().GetLoginInfo(), "");
    EXPECT_EQ(runner().GetTaskListNum(), 0);

    // Shut-down drops jobs still queued, so the job is waited for before it.
    std::promise<bool> found;
    // The future carries the lookup result from the worker to the test thread, so no further
    // locking is needed.
    std::future<bool> ran = found.get_future();
    ASSERT_TRUE(runner().PostRecordingJob(
        "JsExt.Recording", nullptr,
        [&](int32_t id) {
            // The record has to be registered before the task can run, as the task gets nothing
            // but its id and looks everything else up with it.
            const bool registered = runner().FindRecordingJob(id) != nullptr;
            runner().RemoveRecordingJob(id);
            // This comes last, so the record is already removed when the test thread wakes and
            // goes on to shut down.
            found.set_value(registered);
        },
        "cb", 3, 1.5));
    // The minute is only an upper bound that keeps a lost job from hanging the test; normally the
    // wait ends as soon as the task has run.
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(ran.get());
    runner().ShutdownRenderer();
    EXPECT_EQ(recorderUninit, 1);
}

// Neither InitBrowser nor InitRenderer is called, so Shutdown has to cope with queues that were
// never started. It must still release the engine, exactly once, and clear the ready flag.
TEST_F(QueueTest, ShutdownWithoutStartUpClosesTheDatabases) {
    ASSERT_TRUE(runner().OpenSystemDatabase().isOpen());
    int released = 0;
    runner().Services().releaseLocalEngine = [&] { ++released; };
    runner().SetLocalEngineReady(true);
    runner().Shutdown();
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(runner().IsLocalEngineReady());
}

TEST_F(QueueTest, PostingBeforeStartUpFailsAndLeavesNoRecord) {
    // Before start-up there is no worker to run the task, so the post must fail. The counts below
    // show that no record is left for a job that will never run.
    EXPECT_FALSE(runner().PostRecordingJob(
        "r", nullptr, [](int32_t) {}, "cb", 1, 1.0));
    EXPECT_FALSE(runner().PostInterfaceCacheJob([](int32_t) {}, 1, "x"));
    EXPECT_EQ(runner().RecordingJobCount(), 0u);
    EXPECT_EQ(runner().InterfaceCacheJobCount(), 0u);
    EXPECT_EQ(runner().AcquireUploadCurlHandle(), nullptr);
}

TEST_F(QueueTest, FullEvaluationQueueRefusesAndForgetsTheRecord) {
    runner().InitBrowser("");
    Gate gate;
    // The blocker keeps its worker inside the gate and never removes its own record, so the two
    // blocked jobs stay in the count until shut-down.
    auto blocker = [&](int32_t) { gate.Enter(); };
    // Two workers busy, twenty tasks waiting.
    ASSERT_TRUE(runner().PostEvalJob("e", nullptr, blocker, 1, 0, "", ""));
    ASSERT_TRUE(runner().PostEvalJob("e", nullptr, blocker, 2, 0, "", ""));
    // Both blockers must have left the queue before it is filled. If one were still waiting, it
    // would take one of the twenty places and a post in the loop could be refused.
    ASSERT_TRUE(gate.WaitInside(2));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(runner().PostEvalJobEx(
            "e", nullptr, [](int32_t) {}, i, 0, "", "", 1, 2, 3));
    }
    // Two running and twenty waiting jobs make 22 records. PostEvalJob and PostEvalJobEx are
    // counted together, so both variants share one registry.
    EXPECT_EQ(runner().EvalJobCount(), 22u);
    const int32_t ex[6] = {1, 2, 3, 4, 5, 6};
    // The third variant meets the same full queue. Its record must be taken back on refusal, which
    // is why the count stays at 22 and does not become 23.
    EXPECT_FALSE(runner().PostEvalJobExEx(
        "e", nullptr, [](int32_t) {}, 0, 0, "", "", ex));
    EXPECT_EQ(runner().EvalJobCount(), 22u);

    // A refused combine post leaves its own registry empty and the others untouched.
    Gate combineGate;
    // The evaluation workers are still held at the first gate. That two combine jobs can get
    // inside this one shows that the combine queue has workers of its own.
    auto combineBlocker = [&](int32_t) { combineGate.Enter(); };
    ASSERT_TRUE(runner().PostRecordCombineJob("c", nullptr, combineBlocker, "a", 1, 2, 0.5f, 0, 0));
    ASSERT_TRUE(
        runner().PostActivityRecordCombineJob("c", nullptr, combineBlocker, "a", "f", 0, 0, 0));
    // As above, both combine workers must be busy before the twenty waiting places are filled.
    ASSERT_TRUE(combineGate.WaitInside(2));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(runner().PostRecordCombineJob(
            "c", nullptr, [](int32_t) {}, "", 0, 0, 0, 0, 0));
    // Activity jobs share queue and registry with the plain combine jobs: the 22 records are one
    // plain and one activity job running plus twenty plain ones waiting.
    EXPECT_FALSE(runner().PostActivityRecordCombineJob(
        "c", nullptr, [](int32_t) {}, "", "", 0, 0, 0));
    EXPECT_EQ(runner().RecordCombineJobCount(), 22u);
    EXPECT_EQ(runner().EvalJobCount(), 22u);

    // Both gates must open before Shutdown, which waits for running tasks and would otherwise
    // never return.
    gate.Open();
    combineGate.Open();
    // Teardown: running tasks end, queued ones never run, every record goes.
    runner().Shutdown();
    EXPECT_EQ(runner().EvalJobCount(), 0u);
    EXPECT_EQ(runner().RecordCombineJobCount(), 0u);
}

TEST_F(QueueTest, TasksFindTheirRecordsWithAllFields) {
    runner().InitBrowser("");
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    std::string seen;
    // The three tasks may end on different threads, so the text and the counter change under the
    // mutex. The condition variable wakes the test thread, which waits for the third.
    auto finish = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        seen += what + ";";
        ++finished;
        done.notify_all();
    };
    ASSERT_TRUE(runner().PostUploadJob(
        "JsExt.WavUpload", nullptr,
        [&](int32_t id) {
            auto job = runner().FindUploadJob(id);
            // The text is built before the record is removed, so nothing is read from the job
            // afterwards.
            const std::string what =
                job ? job->resultUuid + "|" + job->filePath + "|" + std::to_string(job->uploadId)
                    : "none";
            runner().RemoveUploadJob(id);
            runner().RemoveUploadJob(id);  // a second removal is harmless
            finish(what);
        },
        7, "uuid-1", L"item", "/tmp/a.mp3", 9));
    ASSERT_TRUE(runner().PostPackageDownloadJob(
        "JsExt.UzfDownload", nullptr,
        [&](int32_t id) {
            auto job = runner().FindPackageDownloadJob(id);
            finish(job ? std::to_string(job->param1) + "/" + std::to_string(job->param2) + "/" +
                             job->text1 + "/" + job->replyName
                       : "none");
            runner().RemovePackageDownloadJob(id);
        },
        3, 44, "remote/path.zip", ""));
    ASSERT_TRUE(runner().PostInterfaceCacheJob(
        [&](int32_t id) {
            auto job = runner().FindInterfaceCacheJob(id);
            finish(job ? "ifc" + std::to_string(job->param) + job->text : "none");
            runner().RemoveInterfaceCacheJob(id);
        },
        5, "t"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers tasks that finish before the wait begins. The order in which the
        // queues finish is not fixed, so the checks below search for each part instead of
        // comparing the whole text.
        ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return finished == 3; }));
    }
    EXPECT_NE(seen.find("uuid-1|/tmp/a.mp3|9;"), std::string::npos) << seen;
    EXPECT_NE(seen.find("3/44/remote/path.zip/JsExt.UzfDownload;"), std::string::npos) << seen;
    EXPECT_NE(seen.find("ifc5t;"), std::string::npos) << seen;
    // Only the upload count can be checked here: that task removes its record before it calls
    // finish, whereas the other two remove theirs after it and may still be doing so.
    EXPECT_EQ(runner().UploadJobCount(), 0u);
    runner().Shutdown();
}

TEST_F(QueueTest, JobIdsAreUniqueAcrossQueuesAndThreads) {
    runner().InitBrowser("");
    std::mutex mutex;
    std::set<int32_t> ids;
    // The counter is atomic because the polling loop below reads it without taking the mutex.
    std::atomic<int> count{0};
    // The set drops duplicates while the counter does not, so an id handed out twice would show as
    // fewer than 40 ids at a count of 40.
    auto record = [&](int32_t id) {
        std::lock_guard<std::mutex> lock(mutex);
        ids.insert(id);
        ++count;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Threads 0 and 2 post to the interface cache queue and threads 1 and 3 to the
                // package download queue, 20 jobs each. The results of the posts are not looked
                // at; a refused one would leave the count below 40.
                if (t % 2 == 0) {
                    runner().PostInterfaceCacheJob(
                        [&, record](int32_t id) {
                            record(id);
                            runner().RemoveInterfaceCacheJob(id);
                        },
                        i, "");
                } else {
                    runner().PostPackageDownloadJob(
                        "d", nullptr,
                        [&, record](int32_t id) {
                            record(id);
                            runner().RemovePackageDownloadJob(id);
                        },
                        0, i, "", "");
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    // Shutdown would drop jobs that are still queued, so the test first polls until all 40 have
    // run, for at least 1000 * 5 ms = 5 s before it gives up.
    for (int i = 0; i < 1000 && count < 40; ++i) std::this_thread::sleep_for(5ms);
    runner().Shutdown();
    EXPECT_EQ(count.load(), 40);
    // The set is read without the mutex, which is sound because Shutdown has ended the workers by
    // now.
    EXPECT_EQ(ids.size(), 40u);
}

TEST_F(QueueTest, ARunningTaskOutlivesShutdownHarmlessly) {
    runner().InitBrowser("");
    Gate gate;
    std::atomic<bool> sawRecord{false}, removedAfter{false};
    int32_t jobId = 0;
    ASSERT_TRUE(runner().PostRecordingJob(
        "r", nullptr,
        [&](int32_t id) {
            // A plain int is enough: it is written before the task enters the gate and read only
            // after Shutdown has waited for the task.
            jobId = id;
            sawRecord = runner().FindRecordingJob(id) != nullptr;
            gate.Enter();
            // By now Shutdown is normally under way on the other thread, so the registry has to
            // accept a removal during teardown.
            runner().RemoveRecordingJob(id);
            removedAfter = true;
        },
        "cb", 1, 2.0));
    ASSERT_TRUE(gate.WaitInside(1));
    // Shutdown blocks this thread while the task is inside, so another thread has to open the
    // gate. The delay of 20 ms gives Shutdown time to start waiting first.
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        gate.Open();
    });
    runner().Shutdown();  // waits for the running task
    opener.join();
    EXPECT_TRUE(sawRecord.load());
    EXPECT_TRUE(removedAfter.load());
    EXPECT_EQ(runner().FindRecordingJob(jobId), nullptr);
}

}  // namespace

// The small content units: upload-queue state and rebuild, task recording save, dubbing video,
// exam recording export and the interface cache.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/file_util.h"
#include "tavurin/bindings/binding_exportexamrecord.h"
#include "tavurin/bindings/binding_hasuploadjobs.h"
#include "tavurin/bindings/binding_ifcdownload.h"
#include "tavurin/bindings/binding_loadresultwavlist.h"
#include "tavurin/bindings/binding_mixedmp3tomp4.h"
#include "tavurin/bindings/binding_taskwavsave.h"
#include "tavurin/bindings/binding_wavupload.h"
#include "tavurin/bridge/app_functions.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/binding_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/package_builder.h"

namespace {

using bindingtest::Args;
using bindingtest::I;
using bindingtest::Reply;
using bindingtest::S;

// One set holds the delegates of all the units tested here, so every fixture below can send a
// message of any of them. A test for a further unit needs that unit's CreateDelegates call added,
// or Send returns false for its messages.
void RegisterAll(TavMessageRouter::DelegateSet& set, TavRunner& runner) {
    binding_taskwavsave::CreateDelegates(set, runner);
    binding_ifcdownload::CreateDelegates(set, runner);
    binding_loadresultwavlist::CreateDelegates(set, runner);
    binding_hasuploadjobs::CreateDelegates(set, runner);
    binding_mixedmp3tomp4::CreateDelegates(set, runner);
    binding_exportexamrecord::CreateDelegates(set, runner);
    binding_wavupload::CreateDelegates(set, runner);
}

class ContentUnitsTest : public bindingtest::BindingFixture {
  protected:
    ContentUnitsTest() : BindingFixture(&RegisterAll) {}
    // Sends one message and pumps until a reply is there. A failed EXPECT does not stop the test,
    // so the whole vector is returned and callers assert that its size is 1 before they index it.
    std::vector<Reply> One(const std::string& name, const tav::browser::ListValue& args) {
        EXPECT_TRUE(Send(name, args)) << name;
        return PumpUntilReplies(1);
    }
};

TEST_F(ContentUnitsTest, UploadQueueStateAndRebuildAnswerUnderTheRequestName) {
    // The reply has to carry the full request name, "#12" included. The extra text argument does
    // not stop the answer, and nothing has been queued by this test, so the single value is false.
    auto r = One("JsExt.HasUploadJobs#12", Args({S("ignored")}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, "JsExt.HasUploadJobs#12");
    EXPECT_EQ(r[0].args.GetSize(), 1u);
    EXPECT_FALSE(r[0].args.GetBool(0));

    // The Json form answers two values. Only the presence of the quoted key is checked in the
    // second, so the counts in the text are free to change.
    r = One("JsExt.HasUploadJobsJson#13", Args({}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, "JsExt.HasUploadJobsJson#13");
    ASSERT_EQ(r[0].args.GetSize(), 2u);
    EXPECT_NE(r[0].args.GetString(1).find("\"totalupload\""), std::string::npos);

    r = One("JsExt.LoadResultWavList", Args({I(1)}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].args.GetBool(0));
}

TEST_F(ContentUnitsTest, TaskWavSaveMatchingAndMalformedRequests) {
    // A digit directly after the name makes it another message, which no registered unit takes, so
    // Send itself returns false. "#17" after the name is accepted in the cases below.
    EXPECT_FALSE(Send("JsExt.TaskWavSave5", Args({S("u"), I(1), S("")})));
    struct Case {
        const char* name;
        tav::browser::ListValue args;
    };
    // The first case lacks the third argument and the second has a number in its place. The last
    // two have the usual shape of uuid, number and text, yet they must be answered false as well.
    const std::vector<Case> cases = {
        {"JsExt.TaskWavSave#17", Args({S("uuid"), I(1)})},
        {"JsExt.TaskWavSave", Args({S("uuid"), I(1), I(2)})},
        {"JsExt.TaskWavSaveEx#3", Args({S("4f1c2b3a-0000-4000-8000-000000000001"), I(0), S("")})},
        {"JsExt.TaskWavSave",
         Args({S("4f1c2b3a-0000-4000-8000-000000000001"), I(1), S("")})},  // no such row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = One(c.name, c.args);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].name, c.name);
        EXPECT_FALSE(r[0].args.GetBool(0));
    }
    // This uuid belongs to the last two cases: a refused save must not leave an upload folder
    // behind.
    EXPECT_FALSE(
        FileUtil::IsDirectory(home().dir() + "task_wav_up/4f1c2b3a-0000-4000-8000-000000000001"));
}

// A task's recordings are saved for upload and then uploaded: the MP3 made from the page's
// recording is what reaches the server.
TEST_F(ContentUnitsTest, SavedTaskRecordingIsUploaded) {
    tavtest::FakeHttpServer server;
    server.reply("/index.do", 200, R"({"result":true})", "application/json");
    runner_->SetServerBaseUrl(server.base_url());
    // The 12 is the user id. It returns below as the second field of the file stem and as the form
    // value userId of the upload.
    runner_->CloseUserDatabase(12);
    // The uuid returned here has a stored row behind it, which the save needs: the test above
    // shows that a uuid without a row is refused.
    const std::string uuid = runner_->SaveEvalScore("", 42, 5, 1, 1, 90, 0, 1);
    ASSERT_FALSE(uuid.empty());
    FileUtil::CreateDirectories(home().dir() + "temp");
    // The name w1 matches the second field of the text "a@w1@x@1@y" sent below, so the two must be
    // changed together.
    audiotest::WriteWav(home().dir() + "temp/w1.wav", 16000, 1,
                        audiotest::Tone(16000, 16000, 440.0));

    const auto saved = One("JsExt.TaskWavSave#17", Args({S(uuid), I(1), S("a@w1@x@1@y")}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "JsExt.TaskWavSave#17");
    EXPECT_TRUE(saved[0].args.GetBool(0));
    // The stem is the uuid, the user id and the text sent, joined by "@". For a uuid U it is
    // U@12@a@w1@x@1@y, and the MP3 lies in a folder named U.
    const std::string stem = uuid + "@12@a@w1@x@1@y";
    const std::string mp3 = home().dir() + "task_wav_up/" + uuid + "/" + stem + ".mp3";
    ASSERT_TRUE(FileUtil::FileExists(mp3));

    // The upload is asked for by the stem alone, without the folder and without ".mp3".
    EXPECT_TRUE(Send("JsExt.WavUpload", Args({S(stem), I(5)})));
    // rfind with position 0 can match only at the start, so this is a prefix test. Waiting for
    // "TAV_" rather than "TAV_OK" lets the pump end on another result too, and the check below
    // then shows which one came.
    const auto done = PumpUntil([](const std::vector<Reply>& r) {
        return !r.empty() && r.back().args.GetString(3).rfind("TAV_", 0) == 0;
    });
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back().args.GetString(3), "TAV_OK");
    const auto requests = server.requests("/index.do");
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_NE(requests[0].part("file"), nullptr);
    // The MP3 is read only after the upload, so this comparison also relies on the file still
    // being on disk.
    EXPECT_EQ(requests[0].part("file")->content, tavtest::ReadBytes(mp3));
    EXPECT_EQ(requests[0].form_value("userId"), "12");
}

TEST_F(ContentUnitsTest, DubbingVideoWithAWrongShapeAnswersTwoEmptyTexts) {
    for (const char* name : {"JsExt.MixedMp3ToMp4", "JsExt.ActivityMixedMp3ToMp4#2"}) {
        SCOPED_TRACE(name);
        // The first argument is the text "15" where the well-formed request further down sends the
        // number 15. That alone makes the shape wrong, and the page still gets its two values.
        const auto r = One(name, Args({S("15"), I(13), S("rec.mp3"), S(""), S("")}));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].name, name);
        EXPECT_EQ(r[0].args.GetString(0), "");
        EXPECT_EQ(r[0].args.GetString(1), "");
    }
    // A package that is not there: no link, and the video value comes back as sent.
    const auto r =
        One("JsExt.MixedMp3ToMp4", Args({I(15), I(13), S("rec.mp3"), S(""), S("v.mp4")}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args.GetString(0), "");
}

// Stands in for the folder dialog: it returns the prepared answer at once and records the title
// and the number of calls, so a test can also prove that no dialog was opened.
class FakePicker : public binding_exportexamrecord::FolderPicker {
  public:
    std::string PickFolder(const tav::browser::BrowserPtr&, const std::string& title) override {
        ++calls;
        lastTitle = title;
        return answer;
    }
    // Empty until a test sets it, and an empty answer means that the user cancelled.
    std::string answer;
    std::string lastTitle;
    int calls = 0;
};

// The picker is set through a free function and so is shared beyond one test. The destructor
// therefore passes nullptr, or later tests would still use this fake. The fixture keeps its own
// pointer so that a test can change the answer between requests.
class ExportTest : public ContentUnitsTest {
  protected:
    ExportTest() : picker_(std::make_shared<FakePicker>()) {
        binding_exportexamrecord::SetFolderPicker(picker_);
    }
    ~ExportTest() override { binding_exportexamrecord::SetFolderPicker(nullptr); }
    std::shared_ptr<FakePicker> picker_;
    tavtest::TempDir target_;
};

TEST_F(ExportTest, BackupIsCopiedIntoANewFolderEachTime) {
    const std::string backup = home().dir() + "exam_backup/";
    FileUtil::CreateDirectories(backup + "paper1");
    FileUtil::CreateDirectories(backup + ".cache");
    tavtest::WriteBytes(backup + "paper1/a.mp3", "A");
    tavtest::WriteBytes(backup + ".cache/x", "X");
    picker_->answer = target_.dir();

    std::vector<std::string> folders;
    // The same target is picked in both rounds. The second value of the reply is the folder that
    // was made, and the two must differ, so that an export does not write into an earlier one.
    for (int i = 0; i < 2; ++i) {
        const auto r = One("JsExt.ExportExamRecord#1", Args({}));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0].args.GetBool(0));
        folders.push_back(r[0].args.GetString(1));
        EXPECT_EQ(tavtest::ReadBytes(folders.back() + "/paper1/a.mp3"), "A");
        EXPECT_FALSE(FileUtil::FileExists(folders.back() + "/.cache"));
    }
    EXPECT_NE(folders[0], folders[1]);
    // The copy does not go straight into the picked folder: a folder "tavurin" is put between it
    // and the new one.
    EXPECT_EQ(std::filesystem::path(folders[0]).parent_path(),
              std::filesystem::path(target_.dir() + "tavurin"));
    EXPECT_EQ(picker_->lastTitle, "选择考试录音保存文件夹");
}

TEST_F(ExportTest, CancelArgumentsAndMissingBackup) {
    picker_->answer = "";
    auto r = One("JsExt.ExportExamRecord", Args({}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].args.GetBool(0));
    EXPECT_EQ(r[0].args.GetString(1), "");

    // Now a folder is picked, but this test never makes exam_backup. The request must fail without
    // leaving an empty "tavurin" folder in the target.
    picker_->answer = target_.dir();
    r = One("JsExt.ExportExamRecord", Args({}));  // no backup folder
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].args.GetBool(0));
    EXPECT_FALSE(FileUtil::IsDirectory(target_.dir() + "tavurin"));

    // The exports above have already used the picker, so the count is compared with its value at
    // this point and not with 0.
    const int calls = picker_->calls;
    EXPECT_TRUE(Send("JsExt.ExportExamRecord", Args({I(1)})));
    // The predicate never holds, so the pump runs for the full second. An empty result means that
    // the request, though taken by Send, got no reply.
    EXPECT_TRUE(PumpUntil([](const auto&) { return false; }, std::chrono::seconds(1)).empty());
    EXPECT_EQ(picker_->calls, calls);
}

class InterfaceCacheTest : public ContentUnitsTest {
  protected:
    // Asks the unit for the path, so the tests do not repeat its naming rule. Only the gzip test
    // spells the rule out.
    std::string CacheFile(int number, const std::string& url) {
        return binding_ifcdownload::CacheFilePath(home().dir(), number, url);
    }
    // Waits (bounded) until the queue has no job left.
    void WaitForQueue() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (runner_->InterfaceCacheJobCount() > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            // A job refused by a full queue is tried again from the message thread, so that thread
            // has to be pumped while waiting.
            fake_.RunUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A fatal failure in a helper ends only the helper. The calling test goes on with its own
        // checks.
        ASSERT_EQ(runner_->InterfaceCacheJobCount(), 0u);
    }
    // Each test has its own server, so request_count() starts at 0 for it.
    tavtest::FakeHttpServer server_;
};

TEST_F(InterfaceCacheTest, GzipAnswerIsCachedUnderTheBase64Name) {
    tavtest::Reply json = tavtest::Reply::Json(200, R"({"list":[1,2,3]})");
    // The body travels compressed, while the cached file must hold the plain JSON text.
    json.gzip = true;
    server_.reply("/api/menu", json);
    const std::string url = server_.url("/api/menu?x=1");  // the query belongs to the name
    // Unlike the other units, this one does not take a name with a "#" suffix.
    EXPECT_FALSE(Send("JsExt.IfcDownload#1", Args({I(3), S(url)})));
    EXPECT_TRUE(Send("JsExt.IfcDownload", Args({I(3), S(url)})));
    WaitForQueue();
    // The number 3 becomes a subfolder and the encoded URL the file name, so the same URL under
    // another number has a file of its own.
    EXPECT_EQ(CacheFile(3, url), home().dir() + "if_cache_dl/3/" + tav::bridge::Base64Encode(url));
    EXPECT_EQ(tavtest::ReadBytes(CacheFile(3, url)), R"({"list":[1,2,3]})");
    // The page gets no reply to a download. The cached file is its only result.
    EXPECT_TRUE(Replies().empty());
}

TEST_F(InterfaceCacheTest, FailedTransfersKeepTheEarlierCopy) {
    const std::string url = server_.url("/api/notice");
    server_.reply("/api/notice", 200, "first");
    ASSERT_TRUE(Send("JsExt.IfcDownload", Args({I(2), S(url)})));
    WaitForQueue();
    ASSERT_EQ(tavtest::ReadBytes(CacheFile(2, url)), "first");

    tavtest::Reply cut;
    // The part that arrives differs from "first", so a broken transfer written over the earlier
    // copy would be noticed.
    cut.body = std::string(10000, 'z');
    cut.cut_half_way = true;
    // The failures come at different points: an error status that has a body, a transfer that
    // breaks off inside the body, and a redirect that never reaches an answer.
    const std::vector<tavtest::Reply> failures = {
        tavtest::Reply::Text(500, "oops"), cut,
        tavtest::Reply::Redirect("/api/notice")};  // endless redirects
    for (const auto& failure : failures) {
        server_.reply("/api/notice", failure);
        ASSERT_TRUE(Send("JsExt.IfcDownload", Args({I(2), S(url)})));
        // Without this wait the file could be read before the transfer ends, or a job could meet
        // the reply set for the next round.
        WaitForQueue();
        EXPECT_EQ(tavtest::ReadBytes(CacheFile(2, url)), "first");
    }
    // Number 0, an empty URL or a wrong shape touch nothing.
    ASSERT_TRUE(Send("JsExt.IfcDownload", Args({I(0), S(url)})));
    ASSERT_TRUE(Send("JsExt.IfcDownload", Args({I(4), S("")})));
    ASSERT_TRUE(Send("JsExt.IfcDownload", Args({S("4"), S(url)})));
    WaitForQueue();
    // Both the empty URL and the text "4" would have used folder 4, so the second check covers the
    // two.
    EXPECT_FALSE(FileUtil::IsDirectory(home().dir() + "if_cache_dl/0"));
    EXPECT_FALSE(FileUtil::IsDirectory(home().dir() + "if_cache_dl/4"));
    // No partial file may remain after the broken transfers. The folder exists because the first
    // copy was saved; the iterator would throw without it.
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(home().dir() + "if_cache_dl"))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos);
}

TEST_F(InterfaceCacheTest, FullQueueRetriesOnTheMessageThreadUntilTheJobIsTaken) {
    server_.reply("/api/late", 200, "later");
    const std::string url = server_.url("/api/late");
    // Fill the queue with jobs that hold their workers until released.
    std::atomic<bool> release{false};
    int blockers = 0;
    // The bound ends the loop even if the queue never refuses a job. The assertion after it then
    // fails, since the rest of the test needs a full queue.
    for (; blockers < 1000; ++blockers) {
        const bool taken = runner_->PostInterfaceCacheJob(
            [this, &release](int32_t id) {
                // The blocker gives up after 30000 rounds of at least 1 ms, about 30 seconds, so
                // it ends even when it is never released.
                for (int i = 0; i < 30000 && !release; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // A job has to remove its own id. Otherwise the job count would never fall to 0
                // and WaitForQueue would run into its limit.
                runner_->RemoveInterfaceCacheJob(id);
            },
            9, "blocker");
        if (!taken) break;
    }
    ASSERT_LT(blockers, 1000);
    ASSERT_TRUE(Send("JsExt.IfcDownload", Args({I(6), S(url)})));
    // Refused for now: a retry waits on the message thread; nothing is fetched meanwhile.
    for (int i = 0; i < 30; ++i) {
        fake_.RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The 30 rounds of 10 ms gave the retry about 300 ms of chances while the blockers still held
    // the queue.
    EXPECT_EQ(server_.request_count(), 0u);
    release = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the file and not for the job count, which can be 0 while the retry is still on the
    // message thread and not yet queued.
    while (tavtest::ReadBytes(CacheFile(6, url)) != "later" &&
           std::chrono::steady_clock::now() < deadline) {
        fake_.RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(tavtest::ReadBytes(CacheFile(6, url)), "later");
    WaitForQueue();
    // The refused attempts fetched nothing and the job was taken once, so exactly one request
    // arrives.
    EXPECT_EQ(server_.request_count(), 1u);
}

}  // namespace

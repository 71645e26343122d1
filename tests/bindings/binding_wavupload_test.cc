// binding_wavupload, browser side: the file chosen for a stem, the form post to the fake
// server and the put into the fake object store.
#include "tavurin/bindings/binding_wavupload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/string_util.h"
#include "tests/support/binding_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_object_store.h"
#include "tests/support/hostile_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_builder.h"
#include "tests/support/transfer_limits_override.h"

namespace {

using bindingtest::Args;
using bindingtest::I;
using bindingtest::Reply;
using bindingtest::S;

constexpr char kUuid[] = "4f1c2b3a-0000-4000-8000-000000000001";

std::string Stem(const std::string& item = "1@2@3@4@5") {
    return std::string(kUuid) + "@1001@" + item;
}

class WavUploadTest : public bindingtest::BindingFixture {
  protected:
    WavUploadTest()
        : BindingFixture([](auto& set, TavRunner& runner) {
              binding_wavupload::CreateDelegates(set, runner);
          }) {
        runner_->SetServerBaseUrl(server_.base_url());
    }

    std::string Folder() { return home().dir() + "task_wav_up/" + kUuid + "/"; }
    void Put(const std::string& stem, const std::string& ext, const std::string& bytes) {
        FileUtil::CreateDirectories(Folder());
        tavtest::WriteBytes(Folder() + stem + ext, bytes);
    }
    // Sends and waits for the final answer; returns every answer.
    std::vector<Reply> Upload(const std::string& name, const std::string& stem, int id) {
        EXPECT_TRUE(Send(name, Args({S(stem), I(id)})));
        return PumpUntil([](const std::vector<Reply>& r) {
            return !r.empty() && (r.back().args.GetString(3) == "TAV_OK" ||
                                  r.back().args.GetString(3) == "TAV_ERROR");
        });
    }

    tavtest::FakeHttpServer server_;
};

// Nothing to send is an item done: the page finishes it and the queue goes on to the next.
TEST_F(WavUploadTest, MalformedOrMissingRecordingsAreAnsweredDone) {
    const std::vector<std::string> stems = {"",
                                            Stem("1@2@3@4"),
                                            Stem("1@2@3@4@5@6"),
                                            "../x@1@1@2@3@4@5",
                                            Stem("1@2@3@4@5/../../etc"),
                                            Stem()};
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        const auto replies = Upload("JsExt.WavUpload", stem, 9);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].args.GetInt(0), 9);
        EXPECT_EQ(replies[0].args.GetString(1), stem);
        EXPECT_EQ(replies[0].args.GetInt(2), 0);
        EXPECT_EQ(replies[0].args.GetString(3), "TAV_OK");
    }
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(WavUploadTest, FormPostTakesTheVideoFirstAndNeedsATrueResult) {
    server_.reply("/index.do", 200, R"({"result":true})", "application/json");
    Put(Stem(), ".mp3", "MP3");
    Put(Stem(), ".mp4", "MP4-bytes");
    auto replies = Upload("JsExt.WavUpload#4", Stem(), 7);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().name, "JsExt.WavUpload#4");
    EXPECT_EQ(replies.back().args.GetString(3), "TAV_OK");
    auto requests = server_.requests("/index.do");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query_value("action"), "sendData");
    EXPECT_EQ(requests[0].form_value("userId"), "1001");
    EXPECT_EQ(requests[0].form_value("UUID"), kUuid);
    EXPECT_EQ(requests[0].form_value("submit"), "OK");
    ASSERT_NE(requests[0].part("file"), nullptr);
    EXPECT_EQ(requests[0].part("file")->content, "MP4-bytes");

    // Refusals: the file stays for a later attempt.
    for (const char* body : {R"({"result":"true"})", R"({"result":1})", "not json"}) {
        SCOPED_TRACE(body);
        server_.reply("/index.do", 200, body, "application/json");
        EXPECT_EQ(Upload("JsExt.WavUpload", Stem(), 7).back().args.GetString(3), "TAV_ERROR");
        EXPECT_TRUE(FileUtil::FileExists(Folder() + Stem() + ".mp4"));
    }
    // Without the video, the webm recording is preferred to the mp3.
    FileUtil::DeletePath(Folder() + Stem() + ".mp4");
    Put(Stem(), ".webm", "WEBM");
    server_.clear_requests();
    server_.reply("/index.do", 200, R"({"result":true})", "application/json");
    EXPECT_EQ(Upload("JsExt.WavUpload", Stem(), 0).back().args.GetString(3), "TAV_OK");
    EXPECT_EQ(server_.requests("/index.do").at(0).part("file")->content, "WEBM");
}

TEST_F(WavUploadTest, ObjectStorageRoadStoresTheFileUnderItsName) {
    tavtest::FakeObjectStore store;
    store.AddAccount("id-1", "key-1");
    store.AddBucket("pupils");
    tavtest::ScopedEnv endpoint("TAV_OSS_ENDPOINT", store.endpoint());
    runner_->SetOssInfo("id-1", "key-1", "pupils", "");
    Put(Stem(), ".mp3", std::string(5000, 'a'));
    auto replies = Upload("JsExt.WavUpload", Stem(), 3);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].args.GetString(3), "TAV_OK");
    const auto object = store.Get("pupils", Stem() + ".mp3");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->data.size(), 5000u);
    EXPECT_EQ(server_.request_count(), 0u);

    store.FailNext(500, "InternalError");
    EXPECT_EQ(Upload("JsExt.WavUpload", Stem(), 3).back().args.GetString(3), "TAV_ERROR");
    EXPECT_TRUE(FileUtil::FileExists(Folder() + Stem() + ".mp3"));

    // An empty bucket name takes the form post.
    runner_->SetOssInfo("id-1", "key-1", "", "");
    server_.reply("/index.do", 200, R"({"result":true})", "application/json");
    EXPECT_EQ(Upload("JsExt.WavUpload", Stem(), 3).back().args.GetString(3), "TAV_OK");
    EXPECT_EQ(server_.requests("/index.do").size(), 1u);
}

// A recording gone between its queueing and its job (its item finished meanwhile) has nothing
// left to upload, on either road: the item is answered done, with a log line, and nothing is
// sent.
TEST_F(WavUploadTest, ARecordingGoneBeforeItsJobRunsIsAnsweredDone) {
    tavtest::FakeObjectStore store;
    store.AddAccount("id-1", "key-1");
    store.AddBucket("pupils");
    tavtest::ScopedEnv endpoint("TAV_OSS_ENDPOINT", store.endpoint());
    server_.reply("/index.do", 200, R"({"result":true})", "application/json");
    using Job = void (*)(TavRunner&, int32_t);
    const std::pair<const char*, Job> roads[] = {
        {"form post", &binding_wavupload::UploadByHttp},
        {"object storage", &binding_wavupload::UploadByOss}};
    for (const auto& [road, job] : roads) {
        SCOPED_TRACE(road);
        runner_->SetOssInfo("id-1", "key-1", job == &binding_wavupload::UploadByOss ? "pupils" : "",
                            "");
        Put(Stem(), ".mp3", "MP3");
        const std::string path = Folder() + Stem() + ".mp3";
        tavtest::LogCapture log;
        const Job run = job;
        ASSERT_TRUE(runner_->PostUploadJob(
            "JsExt.WavUpload", browser_,
            [this, run, path](int32_t id) {
                FileUtil::DeletePath(path);
                run(*runner_, id);
            },
            1001, kUuid, StringUtil::Utf8ToWide(Stem()), path, 5));
        const auto replies = PumpUntil([](const std::vector<Reply>& r) { return !r.empty(); });
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].args.GetInt(0), 5);
        EXPECT_EQ(replies[0].args.GetString(1), Stem());
        EXPECT_EQ(replies[0].args.GetString(3), "TAV_OK");
        EXPECT_NE(log.text().find("is gone, nothing to upload"), std::string::npos) << log.text();
    }
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_FALSE(store.Get("pupils", Stem() + ".mp3").has_value());
}

TEST_F(WavUploadTest, ArgumentsInTheOtherOrderGetNoAnswer) {
    EXPECT_TRUE(Send("JsExt.WavUpload", Args({I(3), S(Stem())})));
    EXPECT_TRUE(PumpUntil([](const auto&) { return false; }, std::chrono::seconds(1)).empty());
}

}  // namespace

namespace {

// The stem comes from the page: only a recording of the upload folder it names is ever chosen.
TEST_F(WavUploadTest, HostileStemsFindNoFile) {
    Put(Stem(), ".mp3", "recording");
    tavtest::WriteBytes(home().dir() + "secret.mp3", "secret");
    const std::string app = home().dir();
    struct Case {
        const char* name;
        std::string stem;
        bool found;
    } const cases[] = {
        {"the recording itself", Stem(), true},
        {"parent folder as the result", "..@1001@1@2@3@4@5", false},
        {"traversal in the result", "../../" + Stem(), false},
        {"traversal in an item", std::string(kUuid) + "@1001@1@2@3@4@../../../secret", false},
        {"absolute path", "/etc/passwd@1@1@2@3@4@5", false},
        {"backslashes", std::string(kUuid) + "@1001@1@2@3@4@..\\..\\secret", false},
        {"zero byte", Stem() + std::string(1, '\0') + "x", false},
        {"over-long", Stem(std::string(70000, 'a') + "@2@3@4@5"), false},
        {"leading dash", "-" + Stem(), false},
        {"empty fields", "@@@@@@", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = binding_wavupload::FindUploadFile(app, c.stem);
        EXPECT_EQ(!path.empty(), c.found) << path;
        if (!path.empty()) {
            EXPECT_EQ(path.rfind(Folder(), 0), 0u) << path;
        }
    }
}

}  // namespace

namespace {

// A server whose reply never ends, or trickles in two bytes a second, fails the upload instead
// of holding the page (and the program's memory) without end; the recording stays for a later
// attempt. Both roads: the form post and object storage.
TEST_F(WavUploadTest, EndlessOrTricklingRepliesFailTheUploadAndKeepTheRecording) {
    using Mode = tavtest::HostileHttpServer::Mode;
    // Short enough for a trickle to run out in a test; far longer than a loopback upload takes.
    const auto quick = std::chrono::seconds(3);
    tavtest::ScopedTransferLimits post(tav::TransferKind::kRecordingUpload,
                                       {quick, tav::kRecordingUploadLimits.maxBytes});
    tavtest::ScopedTransferLimits store(tav::TransferKind::kObjectStorage,
                                        {quick, tav::kObjectStorageLimits.maxBytes});
    struct Case {
        const char* what;
        Mode mode;
        bool objectStorage;
    } const cases[] = {
        {"endless reply to the form post", Mode::kEndless, false},
        {"trickling reply to the form post", Mode::kTrickle, false},
        {"endless reply of the store", Mode::kEndless, true},
        {"trickling reply of the store", Mode::kTrickle, true},
    };
    Put(Stem(), ".mp3", "MP3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reply the upload would take for success, were it ever complete.
        tavtest::HostileHttpServer hostile(c.mode, R"({"result":true}                    )");
        runner_->SetServerBaseUrl(hostile.base_url());
        tavtest::ScopedEnv endpoint("TAV_OSS_ENDPOINT", hostile.endpoint());
        runner_->SetOssInfo(c.objectStorage ? "id-1" : "", "key-1", "pupils", "");
        const auto replies = Upload("JsExt.WavUpload", Stem(), 5);
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies.back().args.GetString(3), "TAV_ERROR");
        EXPECT_EQ(hostile.requests().size(), 1u);
        // The reply was read no further than its bound (and what the sockets hold).
        EXPECT_LT(hostile.bytes_sent(), 16u << 20);
        EXPECT_TRUE(FileUtil::FileExists(Folder() + Stem() + ".mp3"));
    }
}

}  // namespace

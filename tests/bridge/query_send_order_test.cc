// Submissions that wait on a server (here contest results over the real result requests, to a
// fake server on 127.0.0.1 that can hold its reply): they run on the query handler's ordered
// lane, so the page's other requests go on meanwhile, the requests that read what a submission
// writes come after it, and a shut-down while one is held ends with every write that was
// answered as done in the store. A worker thread of the test stands in for the program's
// network workers; the test thread plays the page and the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/curl_transfer.h"
#include "common/des_cipher.h"
#include "tavurin/bridge/tav_message_router.h"
#include "tavurin/httpclient/httpclient_result_backend.h"
#include "tests/bridge/query_fixture.h"

namespace querytest {
namespace {

using tav::browser::ThreadId;

constexpr auto kLimit = std::chrono::seconds(30);
constexpr char kResultPath[] = "/contest/result";
constexpr char kExamScorePath[] = "/tavGate/api/data/test/submitTestResult";

// A server route that holds the requests whose body carries `mark` (every request for an empty
// mark) until released (at most 20 s), and answers the others at once, all with `reply`.
class HeldResults {
  public:
    HeldResults(std::string mark, std::string reply)
        : mark_(std::move(mark)), reply_(std::move(reply)) {}
    ~HeldResults() {
        Release();
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return inside_ == 0; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Holds again from the next request on.
    void Arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = false;
        held_ = 0;
    }
    int held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    tavtest::Reply Answer(const tavtest::RecordedRequest& request) {
        if (request.body.find(mark_) != std::string::npos) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++inside_;
            ++held_;
            cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            --inside_;
            cv_.notify_all();
        }
        return tavtest::Reply::Json(200, reply_);
    }

  private:
    const std::string mark_;
    const std::string reply_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    int inside_ = 0;
    int held_ = 0;
};

// Runs the network thread's tasks on a thread of its own, as the program's workers do.
class NetworkWorker {
  public:
    explicit NetworkWorker(tav::browser::FakePlatform& fake)
        : thread_([this, &fake] {
              while (!stop_)
                  if (fake.RunPending(ThreadId::kNetwork) == 0)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }) {}
    ~NetworkWorker() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SendOrderTest : public QueryTest {
  protected:
    SendOrderTest() {
        runner->SetActivityResultUrl(api().url(kResultPath));
        runner->SetResultServerBackend(&backend_);
        api().server().on("*", kResultPath,
                          [this](const tavtest::RecordedRequest& r) { return held_.Answer(r); });
        api().server().on("*", kExamScorePath, [this](const tavtest::RecordedRequest& r) {
            return examHeld_.Answer(r);
        });
    }
    ~SendOrderTest() override {
        held_.Release();
        examHeld_.Release();
        // The server's handlers read the held results: it stops, and its running handlers end,
        // before they go (a send still queued could otherwise reach a handler of a freed one).
        api().server().stop();
        worker_.Stop();
        runner->SetResultServerBackend(nullptr);
    }

    // Sends a query from the page without waiting; the slot holds "(none)" until it is
    // answered ("ok:<text>" or "fail:<code>:<message>"), and each answer is noted in order.
    std::shared_ptr<std::string> Ask(const std::string& request, const std::string& parameters) {
        using namespace tav::browser;
        auto slot = std::make_shared<std::string>("(none)");
        auto note = [this, slot, request](const std::string& answer) {
            *slot = answer;
            answered_.push_back(request);
        };
        auto object = ScriptValue::CreateObject();
        object->SetValue("request", ScriptValue::CreateString(request));
        object->SetValue("parameters", ScriptValue::CreateString(parameters));
        object->SetValue("onSuccess", MakePageFunction([note](const ScriptValueList& a) {
                             note("ok:" + a.at(0)->GetString());
                             return nullptr;
                         }));
        object->SetValue(
            "onFailure", MakePageFunction([note](const ScriptValueList& a) {
                note("fail:" + std::to_string(a.at(0)->GetInt()) + ":" + a.at(1)->GetString());
                return nullptr;
            }));
        ScriptResult r = browser->main_frame()->Call("tavQuery", {object});
        EXPECT_FALSE(r.threw()) << r.exception;
        return slot;
    }
    // Runs the page's side and the UI thread (everything but the network thread) until idle.
    void PumpPage() {
        for (;;) {
            std::size_t ran = 0;
            for (ThreadId t : {ThreadId::kUI, ThreadId::kIO, ThreadId::kFile, ThreadId::kRenderer})
                ran += fake.RunPending(t);
            if (ran == 0) return;
        }
    }
    // Pumps the page until `done` holds; false when it does not within the bound.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        for (;;) {
            PumpPage();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static bool Answered(const std::shared_ptr<std::string>& slot) { return *slot != "(none)"; }

    static std::string Result(const std::string& detail, const std::string& uuid) {
        return R"({"stageDetail":")" + detail + R"(","uuid":")" + uuid +
               R"(","stageId":2,"eventId":3,"userScore":88})";
    }
    std::string Row(const std::string& uuid) {
        return One("select isUploaded, isLocalOnly from tav_resultlist where resultUuid = '" +
                   uuid + "'");
    }

    // The body of a held request carries the DES-hex of its stage detail.
    HeldResults held_{DesCipher::EncryptToHex("held"), R"({"success":true})"};
    HeldResults examHeld_{"", R"({"code":0})"};
    HttpResultServerBackend backend_;
    NetworkWorker worker_{fake};
    std::vector<std::string> answered_;
};

const std::string kFirst = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kSecond = "aaaaaaaa-0000-4000-8000-000000000002";
const std::string kThird = "aaaaaaaa-0000-4000-8000-000000000003";

TEST_F(SendOrderTest, AStalledSubmissionLeavesThePageServed) {
    auto submitted = Ask("Score.SendKydsResultEx", Result("held", kFirst));
    ASSERT_TRUE(PumpUntil([this] { return held_.held() == 1; }));

    // While the server holds the result, a request of the store and a window request of the
    // same page are answered.
    auto login = Ask("Login.GetLoginInfo", "");
    auto window = Ask("Window.Minimize", "");
    ASSERT_TRUE(PumpUntil([&] { return Answered(login) && Answered(window); }));
    EXPECT_EQ(login->rfind("ok:", 0), 0u) << *login;
    EXPECT_EQ(*window, "ok:");
    EXPECT_EQ(*submitted, "(none)");

    // The page's reading of the task state waits for the result's row.
    auto status = Ask("Task.GetTaskUploadStatus", R"({"taskId":-2})");
    PumpPage();
    EXPECT_EQ(*status, "(none)");
    EXPECT_EQ(*submitted, "(none)");

    held_.Release();
    ASSERT_TRUE(PumpUntil([&] { return Answered(submitted) && Answered(status); }));
    EXPECT_EQ(*submitted, "ok:");
    EXPECT_NE(status->find(R"("isUploaded":1)"), std::string::npos) << *status;
    EXPECT_EQ(answered_,
              (std::vector<std::string>{"Login.GetLoginInfo", "Window.Minimize",
                                        "Score.SendKydsResultEx", "Task.GetTaskUploadStatus"}));
}

TEST_F(SendOrderTest, AReadRightAfterASubmissionSeesWhatItWrote) {
    struct Case {
        const char* submission;
        std::string parameters;
        HeldResults* server;
        const char* read;
        const char* readParameters;
        const char* written;  // in the read's answer
    };
    const Case cases[] = {
        {"Score.SendKydsResultEx", Result("held", kFirst), &held_, "Task.GetTaskUploadStatus",
         R"({"taskId":-2})", R"("isUploaded":1)"},
        {"Exam.SendEvaluationScoreEx",
         R"({"testId":4,"paperId":5,"paperScore":100,"evalScore":90,"evalScoreDetail":"d",)"
         R"("reportContent":"r","resultContent":"c","answer":"a"})",
         &examHeld_, "Upload.HasUploadTestScore", "", R"({"hasUploadTestScore":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submission);
        // The submission and two readings go out together; the server holds the submission
        // until the readings have reached the handler.
        auto submitted = Ask(c.submission, c.parameters);
        auto read = Ask(c.read, c.readParameters);
        auto again = Ask(c.read, c.readParameters);
        ASSERT_TRUE(PumpUntil([&] { return c.server->held() == 1; }));
        PumpPage();
        c.server->Release();
        ASSERT_TRUE(PumpUntil([&] { return Answered(submitted) && Answered(again); }));
        EXPECT_EQ(*submitted, "ok:");
        for (const auto& answer : {read, again})
            EXPECT_NE(answer->find(c.written), std::string::npos) << *answer;

        // With nothing on the lane, the reading is answered at once.
        auto later = Ask(c.read, c.readParameters);
        PumpPage();
        EXPECT_NE(later->find(c.written), std::string::npos) << *later;
    }
    EXPECT_EQ(Row(kFirst), "1|0");
}

// The requests that end the pupil's work or hand it on (the companion's exam messages, the
// log-out, clearing the records, closing the program) come after the page's submissions.
TEST_F(SendOrderTest, RequestsThatEndOrHandOnThePupilsWorkWaitForItsSubmissions) {
    struct Case {
        const char* request;
        const char* parameters;
    };
    const Case cases[] = {
        {"Exam.SendExamMessage", R"({"msgId":11,"msgContent":{"testId":4}})"},
        {"Setting.ClearResourceAndRecord", ""},
        {"User.LoginOut", ""},
        {"Window.Destroy", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        held_.Arm();
        answered_.clear();
        auto submitted = Ask("Score.SendKydsResultEx", Result("held", kFirst));
        auto after = Ask(c.request, c.parameters);
        ASSERT_TRUE(PumpUntil([this] { return held_.held() == 1; }));
        PumpPage();
        EXPECT_EQ(*after, "(none)");
        held_.Release();
        ASSERT_TRUE(PumpUntil([&] { return Answered(submitted) && Answered(after); }));
        EXPECT_EQ(*after, "ok:");
        EXPECT_EQ(answered_, (std::vector<std::string>{"Score.SendKydsResultEx", c.request}));
    }
    EXPECT_EQ(browser->host()->close_requests, 1);
}

// The binding units' messages that read the result rows (here the hand-in of a task) wait
// behind the page's submissions as well; others reach their unit at once.
TEST_F(SendOrderTest, BindingMessagesThatReadTheRowsWaitForTheSubmissions) {
    std::vector<std::string> heard;
    TavMessageRouter router([&](TavMessageRouter::DelegateSet& set) {
        set.insert(std::make_shared<NamedMessageDelegate>(
            std::vector<std::string>{"JsExt.ResultSubmit", "JsExt.GetVersion"},
            [&](const tav::browser::BrowserPtr&, const tav::browser::FramePtr&,
                const std::string& base, const tav::browser::ProcessMessagePtr&) {
                heard.push_back(base + " " + Row(kFirst));
            }));
    });
    router.SetSubmissionLane(client->lane);
    auto send = [&](const char* name) {
        bool taken = false;
        fake.RunOn(ThreadId::kUI, [&] {
            taken = router.OnProcessMessageReceived(browser, browser->main_frame(),
                                                    tav::browser::ProcessId::kRenderer,
                                                    tav::browser::ProcessMessage::Create(name));
        });
        return taken;
    };

    auto submitted = Ask("Score.SendKydsResultEx", Result("held", kFirst));
    ASSERT_TRUE(PumpUntil([this] { return held_.held() == 1; }));
    EXPECT_TRUE(send("JsExt.ResultSubmit"));
    EXPECT_TRUE(send("JsExt.GetVersion"));
    PumpPage();
    EXPECT_EQ(heard, (std::vector<std::string>{"JsExt.GetVersion <none>"}));

    held_.Release();
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), "JsExt.ResultSubmit 1|0");
    EXPECT_EQ(*submitted, "ok:");
    // Nothing on the lane: at once.
    EXPECT_TRUE(send("JsExt.ResultSubmit"));
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(SendOrderTest, ShutDownWhileASubmissionIsHeldKeepsEveryAnsweredWrite) {
    auto first = Ask("Score.SendKydsResultEx", Result("quick", kFirst));
    ASSERT_TRUE(PumpUntil([&] { return Answered(first); }));
    ASSERT_EQ(*first, "ok:");
    auto second = Ask("Score.SendKydsResultEx", Result("held", kSecond));
    auto third = Ask("Score.SendKydsResultEx", Result("quick", kThird));
    ASSERT_TRUE(PumpUntil([this] { return held_.held() == 1; }));
    EXPECT_EQ(*second, "(none)");
    EXPECT_EQ(*third, "(none)");

    // The program's shut-down: the transfers under way end, then the query handlers go.
    tav::AbortRunningTransfers();
    fake.RunOn(ThreadId::kUI, [this] {
        for (auto& h : client->handlers) client->router->RemoveHandler(h.get());
        client->handlers.clear();
    });
    // The abort ends the held transfer; its submission writes its row and its worker ends.
    ASSERT_TRUE(PumpUntil([this] { return Row(kSecond) != "<none>"; }));
    worker_.Stop();
    PumpPage();
    EXPECT_EQ(held_.held(), 1);

    // Every request was answered; what was answered as done is stored as delivered, and the
    // held result is kept as not delivered, for the later upload.
    for (const auto& answer : {first, second, third}) EXPECT_NE(*answer, "(none)");
    EXPECT_EQ(Row(kFirst), "1|0");
    EXPECT_EQ(Row(kSecond), "0|1");
    if (*third == "ok:") {
        EXPECT_EQ(Row(kThird), "1|0");
    }
}

}  // namespace
}  // namespace querytest

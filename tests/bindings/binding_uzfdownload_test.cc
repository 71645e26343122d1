// Package downloads as the page sees them: app.downloadUnitZipFile asks the browser process,
// the browser's "JsExt.UzfDownload" reports reach every callback of the unit through the
// renderer delegate, and the registry follows the reports after the callbacks ran.
#include <gtest/gtest.h>

#include "tavurin/bindings/binding_uzfdownload.h"
#include "tests/bridge/app_page_fixture.h"

namespace {

using namespace apptest;

class UzfDownloadTest : public AppPageTest {
  protected:
    void SetUp() override {
        AppPageTest::SetUp();
        RendererDelegateSet set;
        binding_uzfdownload::CreateRenderDelegates(set);
        for (const auto& d : set) host->delegates.push_back(d);
    }
    // A report of the browser process for the unit.
    void Report(int type, int id, const std::string& status) {
        auto message = ProcessMessage::Create("JsExt.UzfDownload");
        message->GetArgumentList().SetInt(0, type);
        message->GetArgumentList().SetInt(1, id);
        message->GetArgumentList().SetString(2, status);
        frame->SendProcessMessage(ProcessId::kRenderer, message);
        fake.RunUntilIdle();
    }
    // Starts a download from the page; the callback id it answers.
    std::string Download(ScriptValueList args) {
        ScriptResult r = App(args.size() == 5 ? "downloadUnitZipFileEx" : "downloadUnitZipFile", args);
        EXPECT_FALSE(r.threw()) << r.exception;
        if (r.threw()) return "";
        EXPECT_EQ(Show(r.value->GetValue(1)), "0");
        return r.value->GetValue(0)->GetString();
    }
    // A page callback that records "<name>:<type>,<id>,<status>" and may run more.
    ScriptValuePtr Recorder(std::vector<std::string>& calls, std::function<void()> also = {}) {
        return MakePageFunction([&calls, also](const ScriptValueList& a) {
            const ScriptValuePtr values = a.at(1);
            calls.push_back(a.at(0)->GetString() + ":" + std::to_string(values->GetValue(0)->GetInt()) +
                            "," + std::to_string(values->GetValue(1)->GetInt()) + "," +
                            values->GetValue(2)->GetString());
            if (also) also();
            return nullptr;
        });
    }
};

TEST_F(UzfDownloadTest, ReportsReachEveryCallbackOfTheUnitUntilTheFinalOne) {
    std::vector<std::string> first, second;
    std::vector<std::string> readyDuringOk;
    std::string secondId;
    const std::string firstId = Download(
        {Int(1), Int(7), Str("/p/u.zip"), Recorder(first, [&] {
             if (first.back().ends_with("TAV_OK"))
                 readyDuringOk.push_back(Show(App("isUnitZipFileReady", {Int(1), Int(7)}).value));
         })});
    // The second callback drops itself on its first report.
    secondId = Download({Int(1), Int(7), Str("/p/u.zip"), Str("token=a b"), Recorder(second, [&] {
                             EXPECT_EQ(Show(App("RemoveUzfDownloadCallback",
                                                {Int(1), Int(7), Str(secondId)})
                                                .value),
                                       "true");
                         })});
    EXPECT_EQ(firstId.rfind("uzf_dl#", 0), 0u);
    EXPECT_EQ(secondId.size(), firstId.size());
    EXPECT_NE(secondId, firstId);

    // Both requests went to the browser process; the extra text only with the Ex form.
    const auto& sent = fake.sent_messages();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& m : sent) {
        EXPECT_EQ(m.target, ProcessId::kBrowser);
        EXPECT_EQ(m.name, "JsExt.UzfDownload");
        EXPECT_EQ(m.args.GetInt(0), 1);
        EXPECT_EQ(m.args.GetInt(1), 7);
        EXPECT_EQ(m.args.GetString(2), "/p/u.zip");
    }
    EXPECT_EQ(sent[0].args.GetSize(), 3u);
    ASSERT_EQ(sent[1].args.GetSize(), 4u);
    EXPECT_EQ(sent[1].args.GetString(3), "token=a b");

    Report(1, 7, "42");
    EXPECT_EQ(runner.GetUnitZipFileProgress(1, 7), 42);
    Report(1, 7, "57%");
    Report(1, 8, "10");  // another unit: nobody here listens
    Report(1, 7, "TAV_OK");
    Report(1, 7, "99");  // after the final report nobody listens any more
    EXPECT_EQ(first, (std::vector<std::string>{"JsExt.UzfDownload:1,7,42", "JsExt.UzfDownload:1,7,57%",
                                               "JsExt.UzfDownload:1,7,TAV_OK"}));
    EXPECT_EQ(second, std::vector<std::string>{"JsExt.UzfDownload:1,7,42"});
    // The registry changes after the callbacks: the callback still heard "not ready".
    EXPECT_EQ(readyDuringOk, std::vector<std::string>{"false"});
    EXPECT_TRUE(runner.IsUnitZipFileReady(1, 7));
    EXPECT_EQ(runner.GetUnitZipFileProgress(1, 7), 99);
    EXPECT_EQ(runner.UzfDownloadCallbackCount(1, 7), 0u);
}

TEST_F(UzfDownloadTest, FinalReportsAndProgressUpdateTheRegistry) {
    std::vector<std::string> calls;
    Download({Int(2), Int(3), Str("/a.zip"), Recorder(calls)});
    Report(2, 3, "abc");  // not digits: progress 0
    EXPECT_EQ(runner.GetUnitZipFileProgress(2, 3), 0);
    Report(2, 3, "TAV_ERROR");
    EXPECT_EQ(runner.GetUnitZipFileProgress(2, 3), -1);  // gone: a later request starts afresh
    EXPECT_FALSE(runner.IsUnitZipFileReady(2, 3));

    // A dubbing file (negative id) leaves the registry on success: it is looked for on disk.
    Download({Int(13), Int(-4), Str("/f.mp3"), Null()});
    Report(13, -4, "TAV_OK");
    EXPECT_EQ(runner.GetUnitZipFileProgress(13, -4), -1);
    EXPECT_FALSE(runner.IsUnitZipFileReady(13, -4));

    // A ready unit asked again keeps its entry as it is; reports of another shape are not
    // taken and change nothing.
    runner.SetUnitZipFileReady(5, 6);
    EXPECT_EQ(Download({Int(5), Int(6), Str("/b.zip"), Null()}), "");
    EXPECT_TRUE(runner.IsUnitZipFileReady(5, 6));
    const int unhandled = fake.unhandled_renderer_messages();
    auto odd = ProcessMessage::Create("JsExt.UzfDownload");
    odd->GetArgumentList().SetInt(0, 2);
    odd->GetArgumentList().SetInt(1, 3);
    odd->GetArgumentList().SetInt(2, 50);
    frame->SendProcessMessage(ProcessId::kRenderer, odd);
    fake.RunUntilIdle();
    EXPECT_EQ(fake.unhandled_renderer_messages(), unhandled + 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"JsExt.UzfDownload:2,3,abc",
                                               "JsExt.UzfDownload:2,3,TAV_ERROR"}));

    // A page that retries from its error callback keeps the new callback for the new request.
    std::vector<std::string> failed, retried;
    bool retriedOnce = false;
    Download({Int(2), Int(9), Str("/c.zip"), Recorder(failed, [&] {
                  if (retriedOnce) return;
                  retriedOnce = true;
                  Download({Int(2), Int(9), Str("/c.zip"), Recorder(retried)});
              })});
    Report(2, 9, "TAV_ERROR");
    EXPECT_EQ(runner.UzfDownloadCallbackCount(2, 9), 1u);
    // The retry's entry stays, fresh, so its reports and its success are recorded.
    EXPECT_EQ(runner.GetUnitZipFileProgress(2, 9), 0);
    Report(2, 9, "30");
    EXPECT_EQ(runner.GetUnitZipFileProgress(2, 9), 30);
    Report(2, 9, "TAV_OK");
    EXPECT_TRUE(runner.IsUnitZipFileReady(2, 9));
    EXPECT_EQ(failed, std::vector<std::string>{"JsExt.UzfDownload:2,9,TAV_ERROR"});
    EXPECT_EQ(retried, (std::vector<std::string>{"JsExt.UzfDownload:2,9,30", "JsExt.UzfDownload:2,9,TAV_OK"}));
}

TEST_F(UzfDownloadTest, CallbacksGoWithTheirDocument) {
    std::vector<std::string> calls;
    Download({Int(1), Int(7), Str("/p/u.zip"), Recorder(calls)});
    Download({Int(1), Int(8), Str("/p/v.zip"), Recorder(calls)});
    EXPECT_EQ(Show(App("RemoveAllUzfDownloadCallback").value), "true");
    EXPECT_EQ(runner.UzfDownloadCallbackCount(1, 7), 0u);
    EXPECT_EQ(runner.UzfDownloadCallbackCount(1, 8), 0u);
    EXPECT_EQ(Show(App("RemoveUzfDownloadCallback", {Int(1), Int(7), Str("uzf_dl#x")}).value), "false");

    // A released document (navigation) loses its registrations through the release hook.
    Download({Int(1), Int(7), Str("/p/u.zip"), Recorder(calls)});
    EXPECT_EQ(runner.UzfDownloadCallbackCount(1, 7), 1u);
    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    EXPECT_EQ(runner.UzfDownloadCallbackCount(1, 7), 0u);
    Report(1, 7, "TAV_OK");
    EXPECT_TRUE(calls.empty());
}

}  // namespace

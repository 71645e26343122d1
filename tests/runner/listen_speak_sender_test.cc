// ListenSpeakSender built over a fake host without a runner, with a scripted backend: the sheet
// each interface receives (the host's stamp and address, the page's twice-encoded sheet in
// DES-hex), what is answered for a reply, a refusal and a paper type the sender does not answer
// for, and when the test-score flag is set.
#include "tavurin/runner/listen_speak_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/des_cipher.h"
#include "fake_runner_host.h"
#include "scripted_result_server.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/runner_settings.h"

namespace {

// Answers every paper with `reply` and records which interface got what.
class PaperServer : public runnertest::ScriptedServer {
  public:
    // The second field tells whether the paper was accepted, the third is the server's message and
    // the last the data that the sender returns, here "7".
    PaperServer() { reply = {true, true, "", "", "7"}; }
    std::vector<TingShuoSheet> sheets;

    ResultServerReply SavePaperResultTask(const std::string& url,
                                          const TingShuoSheet& sheet) override {
        return Record("task " + url, sheet);
    }
    ResultServerReply SavePaperResultEvent(const std::string& url,
                                           const TingShuoSheet& sheet) override {
        return Record("event " + url, sheet);
    }
    ResultServerReply SavePaperResult(const std::string& url, const TingShuoSheet& sheet,
                                      bool withParamData) override {
        // The prefix records whether the parameter data was to go along, which the address alone
        // would not show.
        return Record(std::string(withParamData ? "final+param " : "final ") + url, sheet);
    }
    ResultServerReply SaveTempPaperResult(const std::string& url, const TingShuoSheet& sheet,
                                          int32_t actionId) override {
        return Record("temp" + std::to_string(actionId) + " " + url, sheet);
    }

  private:
    // Refused papers are recorded too, as the reply plays no part here. Calls and sheets grow
    // together, so equal indexes belong to one paper until a test clears only one of them.
    ResultServerReply Record(const std::string& call, const TingShuoSheet& sheet) {
        calls.push_back(call);
        sheets.push_back(sheet);
        return reply;
    }
};

class ListenSpeakSenderTest : public tavtest::TavHomeTest {
  protected:
    ListenSpeakSenderTest() : codepage_env_("TAV_CODEPAGE", "CP936") { host_.SetUser(12); }
    bool Flag() const { return settings_.Is(RunnerSettings::Flag::kHasUploadTestScore); }

    tavtest::ScopedEnv codepage_env_;
    runnertest::FakeRunnerHost host_;
    RunnerSettings settings_;
    PaperServer server_;
    // The sender is given this atomic pointer rather than the server itself, so a test can take
    // the backend away after the sender was built.
    std::atomic<ResultServerBackend*> installed_{&server_};
    ListenSpeakSender sender_{host_, settings_, installed_};
    std::string message_;
};

TEST_F(ListenSpeakSenderTest, TheSheetCarriesTheHostsStampAndTheDecodedSheetEncrypted) {
    // "a b%" percent-encoded twice, as the page sends it.
    EXPECT_EQ(sender_.SendTingShuoTempPaper(1, "a%2520b%2525", 31, 4, message_, 2), "7");
    ASSERT_EQ(server_.sheets.size(), 1u);
    // Action type 1 goes to the final interface without parameter data, which is why paramData is
    // empty below.
    EXPECT_EQ(server_.calls[0], "final " + host_.serverBaseUrl);
    const TingShuoSheet& sheet = server_.sheets[0];
    EXPECT_EQ(sheet.timeStamp, host_.GetCurTimeString());
    // The fake host returns a stamp unchanged, so the time text alone would not show that a unique
    // stamp was asked for; this count does.
    EXPECT_EQ(host_.uniqueStamps, 1);
    EXPECT_EQ(sheet.paperId, 31);
    EXPECT_EQ(sheet.submitEvalMode, 2);
    EXPECT_EQ(sheet.paramData, "");
    // The first decoding turns a%2520b%2525 into a%20b%25, the second turns that into "a b%". A
    // single pass would leave the percent codes in the sheet.
    EXPECT_EQ(DesCipher::DecryptFromHex(sheet.questionContent), "a b%");
    EXPECT_TRUE(Flag());
}

// Each row names a send method, one paper type it answers for and one it does not, the call the
// backend should see, and whether success sets the test-score flag. A call text ending in a blank
// is completed with the host's server address.
TEST_F(ListenSpeakSenderTest, EachActionTypeReachesItsInterfaceAndAnswersForItsPaperTypes) {
    struct Case {
        const char* name;
        std::function<std::string(ListenSpeakSender&, int paperType, std::string& message)> send;
        int answeredType, otherType;
        const char* call;
        bool setsFlag;
    } cases[] = {
        {"exam",
         [](ListenSpeakSender& s, int type, std::string& m) {
             return s.SendTingShuoExamPaper("http://task/", 1, "x", 5, type, m, 1, "p");
         },
         21, 4, "task http://task/", true},
        {"contest",
         [](ListenSpeakSender& s, int type, std::string& m) {
             // The address is handed over as DES-hex, and the backend must receive it in plain
             // form.
             return s.SendTingShuoServiceData(DesCipher::EncryptToHex("http://event/save"), 3, "x",
                                              5, type, m, 1, "p");
         },
         6, 21, "event http://event/save", true},
        {"final",
         [](ListenSpeakSender& s, int type, std::string& m) {
             // Unlike the other three, a final paper that succeeds leaves the test-score flag
             // unset.
             return s.SendTingShuoPaper(2, "x", 5, type, m, 1, "p");
         },
         91, 4, "final+param ", false},
        {"temporary",
         [](ListenSpeakSender& s, int type, std::string& m) {
             // The action type 12 is passed on as the action id, giving "temp12 " in the recorded
             // call.
             return s.SendTingShuoTempPaper(12, "x", 5, type, m, 1);
         },
         5, 90, "temp12 ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one sender and one settings object, so a flag set by an earlier row would
        // otherwise fail the check after the first send.
        settings_.Set(RunnerSettings::Flag::kHasUploadTestScore, false);
        server_.calls.clear();
        // The row before ended with a reply without data, which would turn the "7" expected below
        // into "-1".
        server_.reply = {true, true, "", "", "7"};
        std::string message = "kept";
        // A paper type the sender does not answer for: sent, but "-1" and no flag.
        EXPECT_EQ(c.send(sender_, c.otherType, message), "-1");
        EXPECT_FALSE(Flag());
        EXPECT_EQ(c.send(sender_, c.answeredType, message), "7");
        EXPECT_EQ(Flag(), c.setsFlag);
        // Two calls show that the paper type without an answer still reached the backend; index 1
        // is the answered one.
        ASSERT_EQ(server_.calls.size(), 2u);
        const std::string call = c.call;
        EXPECT_EQ(server_.calls[1], call.back() == ' ' ? call + host_.serverBaseUrl : call);
        // An accepted paper leaves the caller's message as it was.
        EXPECT_EQ(message, "kept");
        // A refusal answers "-1" with the server's message; a reply without data "-1" too.
        server_.reply = {true, false, "closed", "", "7"};
        EXPECT_EQ(c.send(sender_, c.answeredType, message), "-1");
        EXPECT_EQ(message, "closed");
        server_.reply = {true, true, "", "", ""};
        EXPECT_EQ(c.send(sender_, c.answeredType, message), "-1");
    }
}

TEST_F(ListenSpeakSenderTest, NothingIsSentWithoutABackendAnAddressOrTheFirstFile) {
    std::string message;
    // An exam paper with 2 in place of the 1 used above is skipped with "0", which sets it apart
    // from the "-1" of a failure.
    EXPECT_EQ(sender_.SendTingShuoExamPaper("http://task/", 2, "x", 5, 21, message, 1, "p"), "0");
    // Text that is not DES-hex in place of the address gives "-1" without a call.
    EXPECT_EQ(sender_.SendTingShuoServiceData("not hex", 1, "x", 5, 4, message, 1, "p"), "-1");
    EXPECT_TRUE(server_.calls.empty());
    installed_ = nullptr;
    EXPECT_EQ(sender_.SendTingShuoPaper(1, "x", 5, 90, message, 1, "p"), "-1");
    EXPECT_EQ(sender_.SendTingShuoTempPaper(1, "x", 5, 4, message, 1), "-1");
    // None of the four attempts used up a unique stamp, so a stamp is asked for only once a paper
    // can really be sent.
    EXPECT_EQ(host_.uniqueStamps, 0);
    EXPECT_FALSE(Flag());
}

}  // namespace

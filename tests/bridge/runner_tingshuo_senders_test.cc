// The listening-speaking result senders of TavRunner over the real paper-saving requests and the
// fake of the maker's API: which interface each action type reaches, what it answers, when it
// sets the test-score flag, and what the posted sheet holds.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_result_backend.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/fake_api_settings.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/temp_dir.h"

namespace {

using tavtest::FakeTavApi;

constexpr const char* kKey = "tEsTkEy1";
constexpr const char* kSave = "/tavGate/api/data/listenSpeakExam/savePaperResult";
constexpr const char* kTemp = "/tavGate/api/data/listenSpeakExam/saveTempPaperResult";
constexpr const char* kEvent = "/event/savePaper";

// Percent-encodes every byte but ASCII letters and digits, as the page's encoder does.
std::string Encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

class TingShuoSenderTest : public tavtest::TavHomeTest {
  protected:
    TingShuoSenderTest() : settings_(kKey) {
        runner_.SetClock([] { return int64_t{1700000000}; });  // 2023-11-15 06:13:20 CST
        settings_.StartRunner(runner_, home().dir());
        runner_.SetTavAccessToken("TOKEN-1");
        runner_.SetLoginUuid("11111111-2222-3333-4444-555555555555");
        runner_.SetResultServerBackend(&backend_);
    }
    ~TingShuoSenderTest() override {
        runner_.SetResultServerBackend(nullptr);
        runner_.Shutdown();
    }

    FakeTavApi& api() { return settings_.api(); }
    size_t Count(const std::string& path) { return api().server().requests(path).size(); }
    tavtest::RecordedRequest Last(const std::string& path) {
        auto all = api().server().requests(path);
        return all.empty() ? tavtest::RecordedRequest{} : all.back();
    }
    size_t AllRequests() { return Count(kSave) + Count(kTemp) + Count(kEvent); }
    // The 88888 target: the fake's event address, DES-hex as the page hands it over.
    std::string EncryptedEventUrl() { return DesCipher::EncryptToHex(api().url(kEvent)); }

    tavtest::FakeApiSettings settings_;
    HttpResultServerBackend backend_;
    TavRunner runner_;
};

// One send: which sender, its inputs, the fake's reply and what must come of it.
struct SendCase {
    const char* name;
    int actionType;  // 66666, 88888, 77777 or 99999
    int fileNo;
    int paperType;
    const char* path;   // where the request must arrive; nullptr: nothing is sent
    const char* reply;  // the fake's JSON reply there
    const char* answer;
    bool flagSet;
    // Form members the request must carry ("" checks that the member is absent).
    std::vector<std::pair<const char*, const char*>> form;
};

TEST_F(TingShuoSenderTest, EachActionTypeReachesItsInterfaceAndAnswersByPaperType) {
    const SendCase cases[] = {
        {"exam paper, not the first file", 66666, 2, 21, nullptr, "", "0", false, {}},
        {"exam paper",
         66666,
         1,
         22,
         kSave,
         R"({"code":0,"data":7})",
         "7",
         true,
         {{"paramData", "task@pd"}, {"submitEvalMode", "2"}, {"paperId", "501"}}},
        {"exam paper of another type",
         66666,
         1,
         5,
         kSave,
         R"({"code":0,"data":7})",
         "-1",
         false,
         {}},
        {"contest paper",
         88888,
         0,
         6,
         kEvent,
         R"({"code":0,"data":8})",
         "8",
         true,
         {{"paramData", "event@pd"}}},
        {"contest paper of another type",
         88888,
         0,
         91,
         kEvent,
         R"({"code":0,"data":8})",
         "-1",
         false,
         {}},
        {"final paper",
         77777,
         4,
         90,
         kSave,
         R"({"code":0,"data":9})",
         "9",
         false,
         {{"paramData", "exam@pd"}}},
        {"final paper of another type",
         77777,
         4,
         5,
         kSave,
         R"({"code":0,"data":9})",
         "-1",
         false,
         {}},
        {"final paper without data", 77777, 4, 92, kSave, R"({"code":0})", "-1", false, {}},
        {"first file saved finally",
         99999,
         1,
         91,
         kSave,
         R"({"code":0,"data":10})",
         "10",
         true,
         {{"paramData", ""}, {"actionId", ""}}},
        {"later file saved for now",
         99999,
         3,
         5,
         kTemp,
         R"({"code":0,"data":11})",
         "11",
         true,
         {{"actionId", "3"}, {"paramData", ""}}},
        {"later file of a final-only type",
         99999,
         3,
         91,
         kTemp,
         R"({"code":0,"data":11})",
         "-1",
         false,
         {{"actionId", "3"}}},
        {"temporary save without data", 99999, 2, 4, kTemp, R"({"code":0})", "0", true, {}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        runner_.SetHasUploadTestScore(false);
        if (c.path) api().json(c.path, c.reply, FakeTavApi::kSigned);
        const size_t before = c.path ? Count(c.path) : 0;
        const size_t all = AllRequests();
        std::string message = "untouched";
        std::string answer;
        switch (c.actionType) {
            case 66666:
                answer = runner_.SendTingShuoExamPaper(api().base_url(), c.fileNo, "s", 501,
                                                       c.paperType, message, 2, "pd");
                break;
            case 88888:
                answer = runner_.SendTingShuoServiceData(EncryptedEventUrl(), c.fileNo, "s", 501,
                                                         c.paperType, message, 2, "pd");
                break;
            case 77777:
                answer =
                    runner_.SendTingShuoPaper(c.fileNo, "s", 501, c.paperType, message, 2, "pd");
                break;
            default:
                answer = runner_.SendTingShuoTempPaper(c.fileNo, "s", 501, c.paperType, message, 2);
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(runner_.HasUploadTestScore(), c.flagSet);
        EXPECT_EQ(message, "untouched");
        if (!c.path) {
            EXPECT_EQ(AllRequests(), all);
            continue;
        }
        ASSERT_EQ(Count(c.path), before + 1);
        EXPECT_EQ(AllRequests(), all + 1);
        const tavtest::RecordedRequest r = Last(c.path);
        EXPECT_EQ(r.method, "POST");
        for (const auto& [key, value] : c.form) EXPECT_EQ(FakeTavApi::param(r, key), value) << key;
    }
    for (const std::string& p : api().problems()) ADD_FAILURE() << "fake API: " << p;
}

TEST_F(TingShuoSenderTest, RefusalsAndLostRepliesAnswerNotSaved) {
    // A refusal hands the server's message to the caller (system code page).
    api().json(kSave, R"({"code":3,"msg":"试卷已提交","data":9})", FakeTavApi::kSigned);
    std::string message;
    EXPECT_EQ(runner_.SendTingShuoPaper(1, "s", 1, 90, message, 1, ""), "-1");
    EXPECT_EQ(message, StringUtil::Utf8ToAnsi("试卷已提交"));
    EXPECT_FALSE(runner_.HasUploadTestScore());

    // No reply at all: the message stays as it was.
    api().server().reply(kTemp, tavtest::Reply::Dropped());
    message = "before";
    EXPECT_EQ(runner_.SendTingShuoTempPaper(2, "s", 1, 5, message, 1), "-1");
    EXPECT_EQ(message, "before");
    EXPECT_FALSE(runner_.HasUploadTestScore());

    // An event address that does not decrypt is no address: nothing is posted.
    api().json(kEvent, R"({"code":0,"data":8})");
    for (const std::string& bad :
         {std::string(), std::string("ABC"), std::string(DesCipher::kMaxHexLength, 'A')}) {
        EXPECT_EQ(runner_.SendTingShuoServiceData(bad, 1, "s", 1, 5, message, 1, ""), "-1");
    }
    EXPECT_EQ(Count(kEvent), 0u);

    // Without the server client nothing can be sent.
    runner_.SetResultServerBackend(nullptr);
    const size_t all = AllRequests();
    EXPECT_EQ(runner_.SendTingShuoExamPaper(api().base_url(), 1, "s", 1, 21, message, 1, ""), "-1");
    EXPECT_EQ(AllRequests(), all);
}

TEST_F(TingShuoSenderTest, SheetIsSentDecodedTwiceEncryptedAndUniquelyStamped) {
    api().json(kSave, R"({"code":0,"data":1})", FakeTavApi::kSigned);
    const std::string sheet = "<p class=\"a\">答案 A&B 100% +1</p>";
    const std::string twice = Encode(Encode(sheet));
    std::string message;
    ASSERT_EQ(runner_.SendTingShuoPaper(1, twice, 7, 90, message, 1, ""), "1");
    ASSERT_EQ(runner_.SendTingShuoPaper(1, twice, 7, 90, message, 1, ""), "1");

    const auto requests = api().server().requests(kSave);
    ASSERT_EQ(requests.size(), 2u);
    const std::string content = FakeTavApi::param(requests[0], "questionContent");
    EXPECT_EQ(api().decrypt(content), sheet);  // UTF-8 on the wire
    EXPECT_EQ(content, DesCipher::EncryptToHex(sheet));

    // Both within the same second of the fixed clock: the second stamp is one later.
    const std::string first = FakeTavApi::param(requests[0], "timestamp");
    const std::string second = FakeTavApi::param(requests[1], "timestamp");
    EXPECT_EQ(first, "20231115061320");
    EXPECT_EQ(std::stoll(second), std::stoll(first) + 1);
    for (const std::string& p : api().problems()) ADD_FAILURE() << "fake API: " << p;
}

}  // namespace

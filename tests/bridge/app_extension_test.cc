/*
 * Drives the `app` object that front-end pages see, with a fake browser platform standing in for
 * both processes. A call goes through a frame's script function to the native handler, which
 * answers from the runner, registers a callback with the renderer delegate or sends a message
 * towards the browser side. In the other direction, tests deliver process messages to the renderer
 * and watch which script callback runs. Delivered messages take effect once the fake platform has
 * been run until idle, so checks on their results come after that. Base64 helpers are tested
 * without a page.
 */
#include "tavurin/bridge/app_extension.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/string_util.h"
#include "platform/browser/fake/fake_platform.h"
#include "platform/browser/script_value.h"
#include "tavurin/bridge/app_functions.h"
#include "tavurin/bridge/app_window_delegate.h"
#include "tavurin/bridge/context_callbacks.h"
#include "tavurin/bridge/tav_message_router.h"
#include "tavurin/bridge/tav_renderer_delegate.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/bridge/renderer_delegate_host.h"
#include "tests/support/regex_match.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;

// One text covers a wrong count, a wrong kind of argument, an unknown function name and a call
// after the delegate is gone. It is compared exactly, so the native side and this constant have to
// change together.
const char kInvalid[] = "Invalid method arguments";
// A callback id is the registered message name, a `#` and a lowercase UUID in 8-4-4-4-12 form. The
// dot is escaped so that it matches a literal dot and not any character.
const char kCallbackId[] =
    "JsExt\\.GetVersion#[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

ScriptValuePtr Str(const std::string& s) { return ScriptValue::CreateString(s); }
ScriptValuePtr Int(int i) { return ScriptValue::CreateInt(i); }

// The browser side: the message router with the window delegate and a recorder of the rest.
class PageClient : public BrowserClient {
  public:
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId s,
                                  const ProcessMessagePtr& m) override {
        return router.OnProcessMessageReceived(b, f, s, m);
    }
    // The router asks this function to fill its delegate set. Only the window delegates are put
    // in, so messages for other parts of the browser side find no taker here and are checked as
    // sent messages instead.
    TavMessageRouter router{
        [](TavMessageRouter::DelegateSet& set) { AppWindowDelegate::CreateDelegates(set); }};
};

class AppExtensionTest : public tavtest::TavHomeTest {
  protected:
    // The handler is set before the renderer is initialized, and the browser is created after
    // that, so the delegate takes part from the first page on. The frame is fetched once loading
    // has settled.
    void SetUp() override {
        runner.SetAppDir(home().dir());
        host->delegates.push_back(delegate);
        fake.SetRenderProcessHandler(host);
        fake.InitializeRenderer();
        browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
        fake.RunUntilIdle();
        frame = browser->main_frame();
        // Drops whatever loading the page sent, so that a test's message counts start at zero.
        fake.TakeSentMessages();
    }
    // The removers are process-wide and a test may store a lambda there that refers to its own
    // locals. Resetting them keeps a later test from calling into a finished one.
    void TearDown() override { tav::bridge::RendererContextCallbackRemovers() = {}; }

    // Goes through the page's wrapper, which hands on just the declared parameters, and reports an
    // exception in the result instead of throwing it in C++. To test surplus arguments, call the
    // handler's `Execute` directly.
    ScriptResult App(const std::string& name, ScriptValueList args = {}) {
        return frame->Call("app." + name, args);
    }
    // Sends a message from the browser process to the page's renderer and delivers it.
    void Deliver(const std::string& name, const ListValue& args = {}) {
        auto m = ProcessMessage::Create(name);
        m->GetArgumentList() = args;
        frame->SendProcessMessage(ProcessId::kRenderer, m);
        // Running until idle means the renderer's handlers have finished by the time `Deliver`
        // returns.
        fake.RunUntilIdle();
    }

    // Declared first, hence destroyed last: the delegate below is constructed with this runner and
    // goes on using it.
    TavRunner runner;
    FakePlatform fake;
    std::shared_ptr<TavRendererDelegate> delegate = std::make_shared<TavRendererDelegate>(runner);
    std::shared_ptr<bridgetest::DelegateHost> host = std::make_shared<bridgetest::DelegateHost>();
    std::shared_ptr<PageClient> client = std::make_shared<PageClient>();
    FakeBrowserPtr browser;
    FakeFramePtr frame;
};

// The page's API: every member of `app` that the front end's scripts call.
constexpr char kPageApi[] =
    "sendMessage setMessageCallback removeMessageCallback isNetOnLine hasNewVersion userLogout "
    "getClientVersion getLoginInfo getCurUserId getCurUserGradeName getCurUserInfo "
    "getCurUserOrderType getCurUserMsg getNewVersionInfo checkUpdateWithoutUi setWndMin "
    "setWndDestroy getTaskListNum getTaskHistoryListNum getUserMsgNum sendExamMessage "
    "getPartAbcUnitInfo setUserCurBook getUserCurBook setUserCurBookExt getUserCurBookExt "
    "setUserCurBookPhonics getUserCurBookPhonics setUserCurBookExercise getUserCurBookExercise "
    "saveEvalScore saveTingShuoScore saveTingShuoTestScore getUserModuleMaskByMId "
    "isRealTimeEvalMode createUuid saveIntegrationValue SaveListenTestScore "
    "SaveDanyuanListenTestScore saveZhuanxiangTestScore SaveKaTongScore saveTaotiScore "
    "saveEvalScoreEx saveQytkScore submitTask submitActivityTask getNextUploadResultWav "
    "getNextUploadResultWavJson loadUnitTypeContentMap isUnitZipFileReady isDubbingFileReady "
    "uploadWavFile clearUnitZipFileMap downloadUnitZipFile downloadUnitZipFileEx "
    "RemoveAllUzfDownloadCallback RemoveUzfDownloadCallback isNeedSettingMicrophone "
    "setMicrophoneVolume changeMicrophone loadMicrophoneInfo setMicrophoneProcess "
    "saveMicrophoneInfo getInputLatency startRecording stopRecording NewPlayList "
    "AddWavToPlayList JoinWavFiles DelPlayList DelWavFromPlayList RenamePlayList ClearPlayList "
    "PublishDubbingData UpdatePublishDubbingData getArgToken getZoqToken getSessionKey "
    "getTavAccessToken getInnerTplFmtHtml getInnerTplFmtHtml_L2 getActivityInnerTplFmtHtml "
    "getActivityInnerTplFmtHtml_L2 Base64encode Base64decode hitCountLstLibItem "
    "hitCountLexLibItem hitCountGramLibItem isWordExUnitZipFileReady getNeedDownloadLstLibsInfo "
    "getNeedDownloadLstItemsInfo getLstlibItemsCountForUser getNeedDownloadLexLibsInfo "
    "getNeedDownloadLexItemsInfo getLexlibItemsCountForUser getNeedDownloadGramLibsInfo "
    "getNeedDownloadGramItemsInfo getGramlibItemsCountForUser sendEvaluationScore "
    "sendEvaluationScoreEx alreadyShowAnswerTips isShowListentestTips alreadyShowListentestTips "
    "isShowTestHistoryTips alreadyShowTestHistoryTips isShowTestVoiceTips "
    "alreadyShowTestVoiceTips alreadyShowQytkOperationTip alreadyOnceExitTest updateAnswerStr "
    "updateAnswerStrByActivity clearResourceAndRecord isShowTestingJump alreadyTestingOnce "
    "checkHasQytk unreadNotice setReadNotice setUserJoined hasActivity addTrainSpecial "
    "getTaskUploadStatus";
// As many functions as the extension's source declares for the page.
constexpr std::size_t kPageApiFunctionCount = 121;

// Splits the list at white space. The adjacent literals join into one string, so each piece except
// the last needs its trailing space; without it two names would merge into one.
std::vector<std::string> PageApi() {
    std::vector<std::string> names;
    std::istringstream in(kPageApi);
    for (std::string name; in >> name;) names.push_back(name);
    return names;
}

// Gives null for an undeclared name, so callers assert on the result before they dereference it.
const tav::browser::ScriptFunctionDecl* Declared(const std::string& name) {
    for (const auto& decl : AppExtensionFunctions())
        if (decl.name == name) return &decl;
    return nullptr;
}

// Compares the list above with the declarations, the live `app` object and the native table. A
// function added to `app` therefore needs its name in the list and a new count as well.
TEST_F(AppExtensionTest, TheExtensionDeclaresItsMembersOnlyForFrontEndPages) {
    // Every function of the page's API, and nothing beside them, is a function of `app` in a
    // front-end page, executed natively.
    const std::vector<std::string> api = PageApi();
    ASSERT_EQ(api.size(), kPageApiFunctionCount);
    std::set<std::string> declared;
    // A repeated name would vanish in the set and pass the comparison below, so a failed insert is
    // reported here.
    for (const auto& f : AppExtensionFunctions())
        EXPECT_TRUE(declared.insert(f.name).second) << f.name << " declared twice";
    EXPECT_EQ(declared, std::set<std::string>(api.begin(), api.end()));
    ScriptValuePtr app = frame->context()->GetGlobal()->GetValue("app");
    ASSERT_TRUE(app);
    // Together with the lookup of each name below, an equal key count rules out an extra member on
    // the object.
    EXPECT_EQ(app->GetKeys().size(), api.size());
    const auto& natives = tav::bridge::AppFunctionTable();
    for (const std::string& name : api) {
        SCOPED_TRACE(name);
        ScriptValuePtr member = app->GetValue(name);
        ASSERT_TRUE(member);
        EXPECT_TRUE(member->IsFunction());
        // This is checked one way: a declared name must have a native entry, but a native entry
        // that no declaration names would not fail here.
        EXPECT_EQ(natives.count(name), 1u);
    }
    // The wrappers pass the parameters the page's scripts give.
    ASSERT_TRUE(Declared("sendMessage"));
    EXPECT_EQ(Declared("sendMessage")->params, (std::vector<std::string>{"name", "arguments"}));
    ASSERT_TRUE(Declared("saveEvalScore"));
    EXPECT_EQ(Declared("saveEvalScore")->params.size(), 8u);

    // Each address comes close to a front-end page or is blank: the first differs in its scheme,
    // and the second holds the wanted prefix in the middle. The extension must thus compare from
    // the start of the address.
    for (const char* url :
         {"https://webapps/web/index.html", "http://evil.example/http://webapps/", "about:blank"}) {
        frame->Navigate(url);
        fake.RunUntilIdle();
        EXPECT_FALSE(frame->context()->GetGlobal()->HasValue("app")) << url;
    }
}

// Calls the handler without the wrappers, because these would drop a surplus argument before the
// native side could refuse it.
TEST_F(AppExtensionTest, MisuseThrowsTheOneExceptionText) {
    auto fn = MakePageFunction([](const ScriptValueList&) { return nullptr; });
    struct Case {
        const char* name;
        ScriptValueList args;
        bool throws;
    };
    // Called as the wrappers call the native side, with exactly the arguments given.
    const Case cases[] = {
        {"getCurUserId", {}, false},
        {"getCurUserId", {Int(1)}, true},  // one too many
        {"createUuid", {Int(1), Str("x")}, false},
        {"isRealTimeEvalMode", {Int(1)}, false},
        {"getUserMsgNum", {}, false},
        {"getUserMsgNum", {Int(1)}, false},
        {"getUserMsgNum", {Str("1")}, true},
        {"sendExamMessage", {Int(2), Str("{}")}, false},
        {"sendExamMessage", {Str("2"), Str("{}")}, true},
        {"sendExamMessage", {ScriptValue::CreateDouble(2.5), Str("{}")}, true},
        {"sendExamMessage", {Int(2)}, true},
        {"setMessageCallback", {Str("a"), fn}, false},
        {"setMessageCallback", {Str("a"), Int(1)}, true},
        {"setMessageCallback", {Str("a")}, true},
        {"removeMessageCallback", {Int(1)}, true},
        {"sendMessage", {Str("")}, true},
        {"sendMessage", {Int(1)}, true},
        {"sendMessage", {}, true},
        {"sendMessage", {Str("a"), Int(1), Int(2)}, true},
        {"saveZhuanxiangTestScore", {Str(""), Int(1), Int(1), Str(""), Int(1), Str("")}, true},
        {"noSuchFunction", {}, true},
        {"Base64encode", {Int(1)}, true},
    };
    // A second handler beside the page's own, sharing its delegate and runner, so registrations
    // made here land in the same place.
    auto handler = std::make_shared<AppExtensionHandler>(delegate, runner);
    // These calls don't come from a running script, so the page's context is entered by hand for
    // as long as the test runs.
    ScopedContextEntry entry(frame->context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptValuePtr retval;
        std::string exception;
        // `Execute` returns true even for misuse and for an unknown name; the failure travels in
        // the exception string.
        EXPECT_TRUE(handler->Execute(c.name, nullptr, c.args, retval, exception));
        EXPECT_EQ(exception, c.throws ? kInvalid : "");
        // Works in both directions: a refused call leaves no value, and a successful one must set
        // a value, even if that is just undefined.
        EXPECT_EQ(retval == nullptr, c.throws);
    }
    // Through the page the wrappers pass exactly their declared parameters.
    EXPECT_EQ(App("getCurUserId", {Int(5)}).value->GetInt(), -1);
    // A string is refused by this function, but a parameter the page leaves out is not taken for a
    // wrong kind and gives 0.
    EXPECT_EQ(App("getUserMsgNum").value->GetInt(), 0);
    EXPECT_EQ(App("sendMessage", {Str("")}).exception, kInvalid);
}

TEST_F(AppExtensionTest, SendMessageCarriesTheArrayAsAList) {
    auto nested = ScriptValue::CreateArray(1);
    nested->SetValue(0, Int(3));
    auto array = ScriptValue::CreateArray(6);
    array->SetValue(0, Int(1));
    array->SetValue(1, ScriptValue::CreateDouble(2.5));
    array->SetValue(2, Str("a"));
    array->SetValue(3, ScriptValue::CreateBool(true));
    array->SetValue(4, ScriptValue::CreateNull());
    array->SetValue(5, nested);
    // The part after `#` belongs to the message name and must arrive unchanged.
    ScriptResult r = App("sendMessage", {Str("JsExt.NetOnline#1"), array});
    ASSERT_FALSE(r.threw());
    EXPECT_TRUE(r.value->IsUndefined());
    App("sendMessage", {Str("JsExt.GetVersion")});
    // A second argument that is no array is no error: the 7 is dropped and the message leaves with
    // an empty list, as if nothing had been given.
    App("sendMessage", {Str("JsExt.CheckVersion"), Int(7)});
    auto sent = fake.TakeSentMessages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].target, ProcessId::kBrowser);
    EXPECT_EQ(sent[0].frame_id, frame->GetIdentifier());
    EXPECT_EQ(sent[0].name, "JsExt.NetOnline#1");
    // Built with one setter per kind, since the comparison has to tell the integer 1 from the
    // double 2.5 and a null from a missing element.
    ListValue expected;
    ListValue inner;
    inner.SetInt(0, 3);
    expected.SetInt(0, 1);
    expected.SetDouble(1, 2.5);
    expected.SetString(2, "a");
    expected.SetBool(3, true);
    expected.SetNull(4);
    expected.SetList(5, inner);
    EXPECT_TRUE(sent[0].args == expected);
    EXPECT_EQ(sent[1].args.GetSize(), 0u);
    EXPECT_EQ(sent[2].args.GetSize(), 0u);

    // An array that holds itself cannot make the conversion run away.
    auto loop = ScriptValue::CreateArray(1);
    loop->SetValue(0, loop);
    // Only the return without an exception is required; what the message then contains is left
    // open.
    EXPECT_FALSE(App("sendMessage", {Str("JsExt.Loop"), loop}).threw());
    // The array holds a reference to itself, and emptying it breaks the cycle so that it can be
    // freed.
    loop->Clear();
}

// For the two audio names, with or without a `#` suffix, the first element is written to a file in
// the home's temp folder and the message carries just that file's UUID. The second element, 42,
// does not travel.
TEST_F(AppExtensionTest, SaveAudioPayloadTravelsAsAHandOverFile) {
    const std::string payload(100000, 'x');
    auto array = ScriptValue::CreateArray(2);
    array->SetValue(0, Str(payload));
    array->SetValue(1, Int(42));
    for (const char* name :
         {"JsExt.SaveAudio#cb", "JsExt.SaveAudio", "JsExt.StSaveAudio", "JsExt.StSaveAudio#7"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(App("sendMessage", {Str(name), array}).threw());
        auto sent = fake.TakeSentMessages();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].args.GetSize(), 1u);
        const std::string uuid = sent[0].args.GetString(0);
        // A UUID in text form has 32 hex digits and 4 dashes, so 36 characters.
        EXPECT_EQ(uuid.size(), 36u);
        EXPECT_EQ(home().read("temp/" + uuid + ".data"), payload);
    }
    // Another name that merely begins the same way is copied as it is.
    for (const char* name : {"JsExt.SaveAudioX", "JsExt.StSaveAudioX", "JsExt.StSpeechEval"}) {
        SCOPED_TRACE(name);
        App("sendMessage", {Str(name), array});
        // Both elements arrive, so the special treatment needs the whole name, ended by `#` or by
        // the end of the string. Using `at` makes a message that was never sent fail with an
        // exception instead of reading past the vector.
        EXPECT_EQ(fake.TakeSentMessages().at(0).args.GetSize(), 2u);
    }
}

TEST_F(AppExtensionTest, CallbacksReceiveTheMessagesOfTheirIdOnly) {
    std::vector<std::string> seen;
    ScriptValuePtr answer;  // what the callback returns
    // Writes each call as one line, the message name and then the list elements, each followed by
    // a comma, such as `id:7.9,3,null,`. An unexpected kind shows up as `?`.
    auto callback = MakePageFunction([&](const ScriptValueList& a) {
        std::string line = a.at(0)->GetString() + ":";
        for (int i = 0; i < a.at(1)->GetArrayLength(); ++i) {
            ScriptValuePtr v = a.at(1)->GetValue(i);
            line += v->IsString() ? v->GetString()
                    : v->IsInt()  ? std::to_string(v->GetInt())
                    : v->IsNull() ? "null"
                                  : "?";
            line += ",";
        }
        seen.push_back(line);
        // While `answer` is still a null pointer the callback returns nothing, which leaves the
        // message unhandled; returning true claims it.
        return answer;
    });
    ScriptResult r = App("setMessageCallback", {Str("JsExt.GetVersion"), callback});
    ASSERT_FALSE(r.threw());
    // The returned id, not the registered name, is the message name that reaches this callback.
    const std::string id = r.value->GetString();
    EXPECT_TRUE(tavtest::RegexMatch(id, kCallbackId)) << id;
    EXPECT_EQ(delegate->callback_count(), 1u);

    ListValue args;
    args.SetString(0, "7.9");
    args.SetInt(1, 3);
    args.SetNull(2);
    Deliver("JsExt.GetVersion", args);  // the bare name is no callback id
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(fake.unhandled_renderer_messages(), 1);

    Deliver(id, args);  // returns nothing: other delegates may still take it
    EXPECT_EQ(seen, (std::vector<std::string>{id + ":7.9,3,null,"}));
    // The counter runs over the whole test: one for the bare name, one for the callback that
    // returned nothing.
    EXPECT_EQ(fake.unhandled_renderer_messages(), 2);
    answer = ScriptValue::CreateBool(true);
    Deliver(id, args);
    // The count stays at 2 because the callback now returned true, while `seen` shows that it did
    // run again.
    EXPECT_EQ(fake.unhandled_renderer_messages(), 2);
    EXPECT_EQ(seen.size(), 2u);

    // Removal goes by the full id: the bare name finds nothing, the id works once, and a second
    // removal reports false.
    EXPECT_FALSE(App("removeMessageCallback", {Str("JsExt.GetVersion")}).value->GetBool());
    EXPECT_TRUE(App("removeMessageCallback", {Str(id)}).value->GetBool());
    EXPECT_FALSE(App("removeMessageCallback", {Str(id)}).value->GetBool());
    Deliver(id, args);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(AppExtensionTest, AReleasedContextTakesItsCallbacksAlong) {
    std::vector<std::string> removed;
    tav::bridge::RendererContextCallbackRemovers().uzfDownload = [&](const ScriptContextPtr& c) {
        // The comparison is made at the moment of the call, so "old" means the frame already had
        // its new context when the old one was released.
        removed.push_back(c->IsSame(frame->context()) ? "current" : "old");
    };
    int calls = 0;
    auto callback = MakePageFunction([&](const ScriptValueList&) {
        ++calls;
        return ScriptValue::CreateBool(true);
    });
    auto sub = browser->CreateSubFrame("tavapp://webapps/web/inner.html");
    fake.RunUntilIdle();
    const std::string old_id =
        App("setMessageCallback", {Str("JsExt.SpeechEval"), callback}).value->GetString();
    const std::string sub_id =
        sub->Call("app.setMessageCallback", {Str("JsExt.SpeechEval"), callback}).value->GetString();
    // Both frames registered the same message name, and the UUID keeps their ids apart.
    EXPECT_NE(old_id, sub_id);

    frame->Navigate("http://webapps/web/index.html");  // a reload
    fake.RunUntilIdle();
    EXPECT_EQ(removed, (std::vector<std::string>{"old"}));
    // Two callbacks were registered; the reload took the main frame's and left the sub-frame's.
    EXPECT_EQ(delegate->callback_count(), 1u);
    Deliver(old_id);
    EXPECT_EQ(calls, 0);
    // `Deliver` is bound to the main frame, so the message for the sub-frame is sent by hand.
    auto m = ProcessMessage::Create(sub_id);
    sub->SendProcessMessage(ProcessId::kRenderer, m);
    fake.RunUntilIdle();
    EXPECT_EQ(calls, 1);  // the sub-frame's document lives on

    // The framework may hold the handler longer than the delegate: calls then fail cleanly.
    host->delegates.clear();
    // The host and this fixture both held the delegate, and it is destroyed only when both have
    // let go. The handler must not keep it alive.
    delegate.reset();
    EXPECT_EQ(App("setMessageCallback", {Str("a"), callback}).exception, kInvalid);
}

TEST_F(AppExtensionTest, WindowFunctionsActOnTheBrowsersWindow) {
    ScriptResult min = App("setWndMin");
    // A call that threw has no value, so the pointer is asserted before its kind is read.
    ASSERT_TRUE(min.value && min.value->IsBool());
    EXPECT_TRUE(min.value->GetBool());
    ScriptResult destroy = App("setWndDestroy");
    ASSERT_TRUE(destroy.value && destroy.value->IsInt());
    EXPECT_EQ(destroy.value->GetInt(), 1);  // the number 1, not true
    // The window is acted on when the queued work runs, so the recorded calls are read after this.
    fake.RunUntilIdle();
    EXPECT_EQ(browser->host()->calls, (std::vector<std::string>{"Show(6)", "Close"}));
}

TEST_F(AppExtensionTest, RunnerBackedFunctions) {
    EXPECT_EQ(App("getClientVersion").value->GetString(), "7.9");
    EXPECT_TRUE(
        tavtest::RegexMatch(App("createUuid").value->GetString(),
                            "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    runner.SetSessionKey(1234567890123LL);
    // The key travels as a string: 1234567890123 is beyond the 2147483647 that a 32-bit integer
    // can hold.
    EXPECT_EQ(App("getSessionKey").value->GetString(), "1234567890123");
    // The runner keeps this text in the system code page and the page receives UTF-8, so the
    // conversion has to happen on the way out.
    runner.SetCurUserGradeName(StringUtil::Utf8ToAnsi("三年级"));
    EXPECT_EQ(App("getCurUserGradeName").value->GetString(), "三年级");

    runner.SetUserLoggedIn(true);
    runner.SetArgToken("arg");
    ScriptResult r = App("userLogout");
    ASSERT_FALSE(r.threw());
    EXPECT_TRUE(r.value->GetBool());
    EXPECT_FALSE(runner.IsUserLoggedIn());
    // Logging out clears the token as well as the login flag.
    EXPECT_EQ(App("getArgToken").value->GetString(), "");
}

// The functions and the browser's messages act on the runner the page's delegate was made
// with, even while another runner made later is the process's latest.
TEST_F(AppExtensionTest, FunctionsActOnTheRunnerTheyWereHandedNotTheLatestOne) {
    TavRunner later;
    // Both runners start logged in, so a logout that hits the wrong one shows on either side.
    for (TavRunner* r : {&runner, &later}) r->SetUserLoggedIn(true);
    runner.SetSessionKey(11);
    later.SetSessionKey(22);
    EXPECT_EQ(App("getSessionKey").value->GetString(), "11");

    ListValue login;
    // The login message carries its data as JSON text in the first list element.
    login.SetString(0, R"({"userId": 7})");
    Deliver("Process.LoginInfo", login);
    EXPECT_EQ(runner.GetCurUserId(), 7);
    EXPECT_NE(later.GetCurUserId(), 7);

    ScriptResult r = App("userLogout");
    ASSERT_FALSE(r.threw());
    EXPECT_FALSE(runner.IsUserLoggedIn());
    EXPECT_TRUE(later.IsUserLoggedIn());
}

// One, two and three input bytes need two, one and no padding signs. The last case reaches the
// final two letters of the alphabet: FB FF splits into the six-bit values 62, 63 and 60, which are
// `+`, `/` and `8`.
TEST(Base64Test, StandardAlphabetWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"hello world", "aGVsbG8gd29ybGQ="},
        {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(tav::bridge::Base64Encode(plain), encoded);
        EXPECT_EQ(tav::bridge::Base64Decode(encoded), plain);
    }
    EXPECT_EQ(tav::bridge::Base64Decode("Zm9v!Zm9v"), "foo");  // stops at the first stranger
    // The text decodes to the bytes 61 00 62, and the result ends before the zero.
    EXPECT_EQ(tav::bridge::Base64Decode("YQBi"), "a");         // cut at the decoded zero byte
    // 3000 bytes are 1000 groups of three, each giving four characters; breaks would make it
    // longer than 4000.
    EXPECT_EQ(tav::bridge::Base64Encode(std::string(3000, 'a')).size(), 4000u);  // no line breaks
}

TEST_F(AppExtensionTest, Base64FunctionsWorkInTheSystemCodePage) {
    // "中" is D6 D0 in the system code page.
    EXPECT_EQ(App("Base64encode", {Str("中")}).value->GetString(), "1tA=");
    // The way back must decode to code page bytes first and then convert those to UTF-8. Encoding
    // the UTF-8 form instead would take three bytes and give four characters without padding.
    EXPECT_EQ(App("Base64decode", {Str("1tA=")}).value->GetString(), "中");
    EXPECT_EQ(App("Base64encode", {Str("")}).value->GetString(), "");
}

}  // namespace

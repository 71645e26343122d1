// A function of `app` is one entry of its table: the entries this program adds below are
// declared nowhere else, yet the page gets them with their declared parameters, their kinds are
// checked, the browser's one travels to the browser process when the renderer has a process of
// its own, and the declaration carries the callback role for the page script. The product's
// table is complete: every declared member has its checks, and every role names a parameter.
#include <gtest/gtest.h>

#include <set>

#include "tavurin/bridge/app_browser_calls.h"
#include "tavurin/bridge/app_function_kit.h"
#include "tavurin/bridge/app_functions.h"
#include "tests/bridge/app_page_fixture.h"

namespace apptest {
namespace {

using tav::bridge::AppCall;
using tav::browser::ScriptCallbackRole;

// The browser process's service object of the test that carries calls there.
TavRunner* g_table_browser_runner = nullptr;

// Added before any test runs, so before the table is first used.
const bool kTableEntriesAdded = tav::bridge::AddAppFunctions({
    {"tableOnlyRepeat", "text:s times:i", {[](const AppCall& c) {
         std::string text;
         for (int i = 0; i < c.Int(1); ++i) text += c.Utf8(0);
         c.ReturnUtf8(text);
         return true;
     }}},
    // Whether it ran on the browser process's service object.
    {"tableOnlyInBrowser", "", tav::bridge::BrowserService([](const AppCall& c, TavRunner& r) {
         c.ReturnBool(&r == g_table_browser_runner);
     })},
    {"tableOnlyRecording", "seconds:n callback:f",
     tav::bridge::WithCallback(ScriptCallbackRole::kRecording, "callback", {[](const AppCall& c) {
                                   c.ReturnUtf8("recording#1");
                                   return true;
                               }})},
    // A name the product has already: the product's function stays.
    {"getClientVersion", "", {[](const AppCall& c) {
         c.ReturnUtf8("replaced");
         return true;
     }}},
});

const tav::browser::ScriptFunctionDecl* Declared(const std::string& name) {
    for (const auto& decl : AppExtensionFunctions())
        if (decl.name == name) return &decl;
    return nullptr;
}

using AppFunctionTableTest = AppPageTest;

TEST_F(AppFunctionTableTest, APageCallsAFunctionDeclaredOnlyInTheTable) {
    ASSERT_TRUE(kTableEntriesAdded);
    // The wrapper passes exactly the declared parameters: an extra one is dropped, a missing
    // one arrives undefined and fails its check.
    const ScriptResult repeated = App("tableOnlyRepeat", {Str("ab"), Int(3), Str("dropped")});
    ASSERT_FALSE(repeated.threw()) << repeated.exception;
    EXPECT_EQ(Show(repeated.value), "'ababab'");
    for (const ScriptValueList& args :
         {ScriptValueList{Int(1), Int(2)}, ScriptValueList{Str("ab")}}) {
        const ScriptResult refused = App("tableOnlyRepeat", args);
        EXPECT_TRUE(refused.threw());
        EXPECT_EQ(refused.exception, kInvalid);
    }
    EXPECT_EQ(Native("getClientVersion"), "'7.9'");

    const auto* decl = Declared("tableOnlyRecording");
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->params, (std::vector<std::string>{"seconds", "callback"}));
    EXPECT_EQ(decl->callback, ScriptCallbackRole::kRecording);
    EXPECT_EQ(decl->callback_param, 1);
    EXPECT_EQ(Native("tableOnlyRecording", {Num(2), Str("no function")}), kInvalid);

    // Once the table is in use, nothing more is added.
    EXPECT_FALSE(tav::bridge::AddAppFunctions({{"tooLate", "", {}}}));
    EXPECT_EQ(Declared("tooLate"), nullptr);
}

// The browser process: runs the renderer's carried calls on its own service object.
class TableBrowserProcess : public BrowserClient {
  public:
    ProcessMessagePtr OnSyncProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                                   const ProcessMessagePtr& message) override {
        ++calls;
        return tav::bridge::RunAppCallFromRenderer(browser, frame, message, runner);
    }
    TavRunner runner;
    int calls = 0;
};

class AppFunctionTableRoutingTest : public AppPageTest {
  protected:
    AppFunctionTableRoutingTest() { client = browser_process; }
    void SetUp() override {
        AppPageTest::SetUp();
        g_table_browser_runner = &browser_process->runner;
    }
    void TearDown() override {
        g_table_browser_runner = nullptr;
        AppPageTest::TearDown();
    }
    std::shared_ptr<TableBrowserProcess> browser_process = std::make_shared<TableBrowserProcess>();
};

TEST_F(AppFunctionTableRoutingTest, TheEntrysProcessDecidesWhereItRuns) {
    // In the browser's process the renderer runs it itself, on its own service object.
    EXPECT_EQ(Native("tableOnlyInBrowser"), "false");
    EXPECT_EQ(browser_process->calls, 0);
    // A renderer with a process of its own carries it to the browser's.
    fake.SetRendererInOwnProcess(true);
    EXPECT_EQ(Native("tableOnlyInBrowser"), "true");
    EXPECT_EQ(Native("tableOnlyRepeat", {Str("x"), Int(2)}), "'xx'");
    EXPECT_EQ(browser_process->calls, 1);
}

TEST(AppFunctionTableCompleteness, EveryMemberIsDeclaredOnceWithItsChecksAndRoles) {
    const auto& table = tav::bridge::AppFunctionTable();
    std::set<std::string> names;
    for (const auto& decl : AppExtensionFunctions()) {
        SCOPED_TRACE(decl.name);
        EXPECT_TRUE(names.insert(decl.name).second) << "declared twice";
        auto it = table.find(decl.name);
        ASSERT_NE(it, table.end());
        EXPECT_NE(it->second.run, nullptr);
        EXPECT_EQ(it->second.kinds.size(), decl.params.size());
        // A role is about one of the parameters (only "no download reports any more" has none).
        if (decl.callback == ScriptCallbackRole::kNone ||
            decl.callback == ScriptCallbackRole::kRemoveAllDownloadCallbacks) {
            EXPECT_EQ(decl.callback_param, -1);
        } else {
            ASSERT_GE(decl.callback_param, 0);
            ASSERT_LT(static_cast<std::size_t>(decl.callback_param), decl.params.size());
        }
    }
    EXPECT_EQ(names.size(), table.size());
    // The product's roles, as the page script relies on them.
    const struct {
        const char* name;
        ScriptCallbackRole role;
        int param;
    } roles[] = {
        {"sendMessage", ScriptCallbackRole::kSendMessage, 0},
        {"setMessageCallback", ScriptCallbackRole::kSetMessageCallback, 1},
        {"removeMessageCallback", ScriptCallbackRole::kRemoveMessageCallback, 0},
        {"uploadWavFile", ScriptCallbackRole::kUpload, 2},
        {"downloadUnitZipFile", ScriptCallbackRole::kDownload, 3},
        {"downloadUnitZipFileEx", ScriptCallbackRole::kDownload, 4},
        {"RemoveAllUzfDownloadCallback", ScriptCallbackRole::kRemoveAllDownloadCallbacks, -1},
        {"RemoveUzfDownloadCallback", ScriptCallbackRole::kRemoveDownloadCallback, 2},
        {"startRecording", ScriptCallbackRole::kRecording, 1},
    };
    for (const auto& r : roles) {
        SCOPED_TRACE(r.name);
        const auto* decl = Declared(r.name);
        ASSERT_NE(decl, nullptr);
        EXPECT_EQ(decl->callback, r.role);
        EXPECT_EQ(decl->callback_param, r.param);
    }
}

}  // namespace
}  // namespace apptest

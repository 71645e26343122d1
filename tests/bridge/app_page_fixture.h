#pragma once
// Fixture of the `app` function tests: a front-end page in the fake renderer with the script
// extension and the service object over a fresh program folder, as the renderer child has it:
// renderer-flagged, so neither database opens (the current user is id 12).
// AppStorePageTest instead gives the functions a browser-process service object with the
// user's database open: only for the functions that read or write the databases, to check the
// store operations behind them. In the renderer child those functions find no database.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/browser/fake/fake_platform.h"
#include "platform/browser/script_value.h"
#include "tavurin/bridge/app_extension.h"
#include "tavurin/bridge/context_callbacks.h"
#include "tavurin/bridge/tav_renderer_delegate.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/bridge/renderer_delegate_host.h"
#include "tests/runner/runner_test_util.h"
#include "tests/support/temp_dir.h"

namespace apptest {

using namespace tav::browser;

inline constexpr char kInvalid[] = "Invalid method arguments";

inline ScriptValuePtr Str(const std::string& s) { return ScriptValue::CreateString(s); }
inline ScriptValuePtr Int(int i) { return ScriptValue::CreateInt(i); }
inline ScriptValuePtr Num(double d) { return ScriptValue::CreateDouble(d); }
inline ScriptValuePtr Bool(bool b) { return ScriptValue::CreateBool(b); }
inline ScriptValuePtr Null() { return ScriptValue::CreateNull(); }

// A value as a short text: "true", "7", "'text'", "[a,b]", "undefined", "null"; the kind shows
// (an integer 1 is "1", the boolean true is "true", a string "1" is "'1'").
inline std::string Show(const ScriptValuePtr& v) {
    if (!v) return "<none>";
    if (v->IsBool()) return v->GetBool() ? "true" : "false";
    if (v->IsInt()) return std::to_string(v->GetInt());
    if (v->IsNumber()) return std::to_string(v->GetDouble());
    if (v->IsString()) return "'" + v->GetString() + "'";
    if (v->IsNull()) return "null";
    if (v->IsArray()) {
        std::string text = "[";
        for (int i = 0; i < v->GetArrayLength(); ++i) text += (i ? "," : "") + Show(v->GetValue(i));
        return text + "]";
    }
    return v->IsUndefined() ? "undefined" : "?";
}

class AppPageTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        runner.SetAppDir(home().dir());
        runner.SetClock([] { return int64_t{1740877507}; });
        runner.CloseUserDatabase(12);
        if (asRenderer_) {
            runner.SetInRenderer(true);
        } else {
            ASSERT_TRUE(user().isOpen());
        }
        host->delegates.push_back(delegate);
        fake.SetRenderProcessHandler(host);
        fake.InitializeRenderer();
        browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
        fake.RunUntilIdle();
        frame = browser->main_frame();
        fake.TakeSentMessages();
    }
    void TearDown() override { tav::bridge::RendererContextCallbackRemovers() = {}; }

    sql::Database& user() { return runner.OpenUserDatabase(); }
    std::string One(const std::string& sql) { return runnertest::QueryOne(user(), sql); }

    // Through the page: the wrapper passes exactly its declared parameters.
    ScriptResult App(const std::string& name, ScriptValueList args = {}) {
        return frame->Call("app." + name, args);
    }
    // The native side with exactly these arguments, from the page's context: the result as
    // Show() text, or the exception text.
    std::string Native(const std::string& name, const ScriptValueList& args = {}) {
        ScopedContextEntry entry(frame->context());
        ScriptValuePtr retval;
        std::string exception;
        handler->Execute(name, nullptr, args, retval, exception);
        return exception.empty() ? Show(retval) : exception;
    }

    bool asRenderer_ = true;
    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
    TavRunner runner;
    FakePlatform fake;
    std::shared_ptr<TavRendererDelegate> delegate = std::make_shared<TavRendererDelegate>(runner);
    std::shared_ptr<AppExtensionHandler> handler =
        std::make_shared<AppExtensionHandler>(delegate, runner);
    std::shared_ptr<bridgetest::DelegateHost> host = std::make_shared<bridgetest::DelegateHost>();
    std::shared_ptr<BrowserClient> client = std::make_shared<BrowserClient>();
    FakeBrowserPtr browser;
    FakeFramePtr frame;
};

// The store operations behind the database functions, on a browser-process service object.
class AppStorePageTest : public AppPageTest {
  protected:
    AppStorePageTest() { asRenderer_ = false; }
};

// One call and what it must give (Show() text or the exception text).
struct CallCase {
    const char* name;
    ScriptValueList args;
    std::string expected;
};

}  // namespace apptest

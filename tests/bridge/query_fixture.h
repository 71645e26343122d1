#pragma once
// Fixture of the tavQuery request tests: the page's tavQuery through the fake browser layer to
// the system's query handler, a service object over a fresh program folder with a logged-in
// pupil (id 12) and its database, every server address pointing at one fake of the maker's
// API on 127.0.0.1, the test DES key, a fixed machine id and a fixed clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/device_code.h"
#include "database/sql.h"
#include "platform/browser/fake/fake_platform.h"
#include "platform/browser/script_value.h"
#include "tavurin/bridge/js_query_router_browser_side.h"
#include "tavurin/bridge/tav_query_message.h"
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/bridge/renderer_delegate_host.h"
#include "tests/support/fake_api_settings.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/temp_dir.h"

namespace querytest {

inline constexpr const char* kDesKey = "tEsTkEy1";
inline constexpr int kUserId = 12;
// 2023-11-15 06:13:20 in China Standard Time.
inline constexpr int64_t kNow = 1700000000;
inline constexpr const char* kNowText = "20231115061320";

// The client handler's part: the browser side of the query router with the system's handlers,
// which serve `runner`.
class QueryClient : public tav::browser::BrowserClient {
  public:
    explicit QueryClient(TavRunner* runner) {
        lane = CreateQueryMessageHandlers(handlers, runner);
        for (auto& h : handlers) router->AddHandler(h.get(), false);
    }
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& b,
                                  const tav::browser::FramePtr& f, tav::browser::ProcessId s,
                                  const tav::browser::ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, s, m);
    }
    void OnBeforeClose(const tav::browser::BrowserPtr& b) override { router->OnBeforeClose(b); }
    std::shared_ptr<JsQueryRouterBrowserSide> router = JsQueryRouterBrowserSide::Create({});
    QueryHandlerSet handlers;
    // The query handler's submission lane, for a message router of the test.
    std::weak_ptr<tav::bridge::OrderedLane> lane;
};

// One request of a table: parameters and the expected answer.
struct QueryCase {
    const char* request;
    std::string parameters;
    std::string answer;
};

class QueryTest : public tavtest::TavHomeTest {
  protected:
    QueryTest() : settings_(kDesKey) {
        runner = std::make_unique<TavRunner>();
        runner->SetClock([] { return kNow; });
        settings_.StartRunner(*runner, home().dir());
        runner->SetTavAccessToken("TOKEN-1");
        runner->SetLoginUuid("11111111-2222-3333-4444-555555555555");
        runner->SetCurUserName("pupil");
        runner->CloseUserDatabase(kUserId);
        runner->SetUserLoggedIn(true);
        client = std::make_shared<QueryClient>(runner.get());

        fake.SetRenderProcessHandler(host);
        fake.InitializeRenderer();
        browser = fake.CreateBrowser(client, "http://webapps/web/index.html", true);
        fake.RunUntilIdle();
    }
    ~QueryTest() override {
        fake.RunOn(tav::browser::ThreadId::kUI, [this] {
            for (auto& h : client->handlers) client->router->RemoveHandler(h.get());
        });
        fake.RunUntilIdle();
        runner->Shutdown();
        runner.reset();
    }

    // Runs one query to its end: "ok:<text>" or "fail:<code>:<message>".
    std::string Query(const std::string& request, const std::string& parameters = "") {
        using namespace tav::browser;
        std::string answer = "(none)";
        auto object = ScriptValue::CreateObject();
        object->SetValue("request", ScriptValue::CreateString(request));
        object->SetValue("parameters", ScriptValue::CreateString(parameters));
        object->SetValue("onSuccess", MakePageFunction([&](const ScriptValueList& a) {
                             answer = "ok:" + a.at(0)->GetString();
                             return nullptr;
                         }));
        object->SetValue("onFailure", MakePageFunction([&](const ScriptValueList& a) {
                             answer = "fail:" + std::to_string(a.at(0)->GetInt()) + ":" +
                                      a.at(1)->GetString();
                             return nullptr;
                         }));
        ScriptResult r = browser->main_frame()->Call("tavQuery", {object});
        EXPECT_FALSE(r.threw()) << r.exception;
        fake.RunUntilIdle();
        return answer;
    }

    void Table(const std::vector<QueryCase>& cases) {
        for (const QueryCase& c : cases) {
            SCOPED_TRACE(std::string(c.request) + " " + c.parameters);
            EXPECT_EQ(Query(c.request, c.parameters), c.answer);
        }
    }

    sql::Database& userDb() { return runner->OpenUserDatabase(); }
    // Rows of a statement, columns joined by "|" ("<null>" for NULL).
    std::vector<std::string> Rows(const std::string& sql) {
        sql::RecordSet set(userDb().handle());
        if (!set.query(sql)) return {"<error> " + set.errorMessage()};
        std::vector<std::string> rows;
        for (int i = 0; i < set.count(); ++i) {
            const sql::Record* record = set.getRecord(i);
            std::string row;
            for (int c = 0; c < record->valueCount(); ++c) {
                const sql::Value* v = record->getValueAt(c);
                if (c) row += "|";
                row += v->isNull() ? "<null>" : v->asString();
            }
            rows.push_back(row);
        }
        return rows;
    }
    std::string One(const std::string& sql) {
        auto rows = Rows(sql);
        return rows.empty() ? "<none>" : rows[0];
    }
    void Exec(const std::string& sql) {
        sql::RecordSet set(userDb().handle());
        ASSERT_TRUE(set.query(sql)) << sql << ": " << set.errorMessage();
    }
    tavtest::FakeTavApi& api() { return settings_.api(); }
    // The last request the fake received on `path`.
    tavtest::RecordedRequest Last(const std::string& path) {
        auto all = api().server().requests(path);
        return all.empty() ? tavtest::RecordedRequest{} : all.back();
    }
    size_t Count(const std::string& path) { return api().server().requests(path).size(); }

  private:
    tavtest::FakeApiSettings settings_;

  protected:
    std::unique_ptr<TavRunner> runner;
    tav::browser::FakePlatform fake;
    std::shared_ptr<bridgetest::DelegateHost> host = std::make_shared<bridgetest::DelegateHost>();
    std::shared_ptr<QueryClient> client;
    tav::browser::FakeBrowserPtr browser;
};

}  // namespace querytest

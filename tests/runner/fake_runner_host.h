#pragma once
// The host of the runner's services tested without a TavRunner: real databases
// (RunnerDatabases) in a program folder the test names, and a current user, addresses, tokens,
// clock and time text the test sets. Requests are not its business: it lends no HTTP handle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "database/sql.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_databases.h"
#include "tests/support/db_rows.h"
#include "tests/support/temp_dir.h"

namespace runnertest {

class FakeRunnerHost : public HttpClientHost {
  public:
    // `appDir` with its trailing separator ("": a process started without a program folder).
    explicit FakeRunnerHost(std::string appDir = "") : appDir(std::move(appDir)) {}
    ~FakeRunnerHost() override { databases_.CloseAll(); }

    // Makes `id` current (<= 0: nobody, database closed); his database opens at its next use.
    void SetUser(int id) {
        databases_.SwitchUser([&] { userId_ = id; });
    }
    void SetTimeText(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock_);
        timeText_ = text;
    }
    // How often a database was asked for while `mayOpen` was false.
    size_t RefusedRequests() const { return databases_.RefusedRequests(); }

    std::string appDir;
    std::string serverBaseUrl = "http://127.0.0.1:9/server/";
    std::string webBaseUrl = "http://127.0.0.1:9/web/";
    std::string loginUuid = "login-uuid";
    std::string tavAccessToken = "tav-token";
    int64_t serverTime = 0;
    // False: the databases stay closed, as in the renderer process.
    std::atomic<bool> mayOpen{true};
    std::atomic<int> uniqueStamps{0};  // how often a unique stamp was asked for

    std::string GetServerBaseUrl() const override { return serverBaseUrl; }
    std::string GetWebBaseUrl() const override { return webBaseUrl; }
    std::string GetAppDir() const override { return appDir; }
    std::string GetClientVersion() const override { return "7.9"; }
    std::string GetOsName() const override { return "Linux"; }
    bool IsDebugMode() const override { return false; }
    std::string GetReferer() const override { return ""; }
    std::string GetTavAccessToken() const override { return tavAccessToken; }
    std::string GetAccessToken() const override { return ""; }
    std::string GetLoginUuid() const override { return loginUuid; }
    int GetH5LoginUserType() const override { return 0; }
    int GetCurUserId() const override { return userId_; }
    int64_t GetServerTime() const override { return serverTime; }
    std::string GetCurTimeString() const override {
        std::lock_guard<std::mutex> guard(lock_);
        return timeText_;
    }
    std::string GetUniqueTimeStamp(std::string& stamp) override {
        ++uniqueStamps;
        return stamp;
    }
    std::string GetActivityResultUpdateUrl() const override { return ""; }
    double GetPendingIntegrationValue(int32_t, int32_t) override { return 0.0; }
    CURL* AcquireCurlHandle() override { return nullptr; }
    bool ReleaseCurlHandle(CURL*) override { return false; }
    sql::Database& OpenSystemDatabase() override { return databases_.OpenSystem(appDir, mayOpen); }
    sql::Database& OpenUserDatabase() override {
        return databases_.OpenUser(appDir, mayOpen, [this] { return userId_.load(); });
    }
    std::string ProtectStoredPassword(const std::string& password) const override {
        return password;
    }

  private:
    std::atomic<int> userId_{-1};
    mutable std::mutex lock_;
    std::string timeText_ = "20250302090507";
    RunnerDatabases databases_;
};

// Fixture of the service tests: a program folder (TAV_HOME) in China Standard Time, texts in
// the pupils' code page (CP936), and the host over that folder with user 12 logged in and his
// database open.
class HostTest : public tavtest::TavHomeTest {
  protected:
    HostTest() : codepage_env_("TAV_CODEPAGE", "CP936"), host_(home().dir()) { host_.SetUser(12); }
    void SetUp() override { ASSERT_TRUE(user().isOpen()); }

    sql::Database& sys() { return host_.OpenSystemDatabase(); }
    sql::Database& user() { return host_.OpenUserDatabase(); }
    std::string Count(const std::string& table, const std::string& where = "1") {
        return tavtest::QueryOne(user(), "select count(*) from " + table + " where " + where);
    }

    tavtest::ScopedEnv codepage_env_;
    FakeRunnerHost host_;
};

// The fixture for the pupil records: besides, a configuration folder of its own (the key of
// the password protection) and user 12's rows in sys.db.
class RecordsTest : public HostTest {
  protected:
    RecordsTest() : config_env_("TAV_CONFIG_DIR", config_.dir()) {}
    void SetUp() override {
        ASSERT_TRUE(sys().isOpen());
        tavtest::Exec(sys(), "insert into tav_user (userId, username) values (12, 'amy')");
        tavtest::Exec(sys(), "insert into tav_user_ext (userId) values (12)");
        HostTest::SetUp();
    }

    tavtest::TempDir config_;
    tavtest::ScopedEnv config_env_;
};

}  // namespace runnertest

#pragma once
// A host of the pupil-record services without a TavRunner: real databases (RunnerDatabases)
// in the fixture's program folder, a current user and a local time text the test sets, and
// a fixed client version. Requests are not its business: it lends no HTTP handle.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "database/sql_database.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_databases.h"
#include "tests/support/db_rows.h"
#include "tests/support/temp_dir.h"

namespace recordstest {

using tavtest::Exec;
using tavtest::QueryOne;

class RecordsHost : public HttpClientHost {
  public:
    explicit RecordsHost(std::string appDir) : appDir_(std::move(appDir)) {}
    ~RecordsHost() override { databases_.CloseAll(); }

    // Makes `userId` current; the next OpenUserDatabase opens that user's file.
    void SetUser(int userId) {
        databases_.SwitchUser([&] { userId_ = userId; });
    }
    // The renderer's answer: no database may be opened.
    void SetMayOpen(bool mayOpen) { mayOpen_ = mayOpen; }
    void SetTimeText(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock_);
        timeText_ = text;
    }
    size_t RefusedRequests() const { return databases_.RefusedRequests(); }

    std::string GetServerBaseUrl() const override { return ""; }
    std::string GetWebBaseUrl() const override { return ""; }
    std::string GetAppDir() const override { return appDir_; }
    std::string GetClientVersion() const override { return "7.9"; }
    std::string GetOsName() const override { return "test"; }
    bool IsDebugMode() const override { return false; }
    std::string GetReferer() const override { return ""; }
    std::string GetTavAccessToken() const override { return ""; }
    std::string GetAccessToken() const override { return ""; }
    std::string GetLoginUuid() const override { return ""; }
    int GetH5LoginUserType() const override { return 0; }
    int GetCurUserId() const override { return userId_; }
    int64_t GetServerTime() const override { return 0; }
    std::string GetCurTimeString() const override {
        std::lock_guard<std::mutex> guard(lock_);
        return timeText_;
    }
    std::string GetUniqueTimeStamp(std::string& stamp) override { return stamp; }
    std::string GetActivityResultUpdateUrl() const override { return ""; }
    double GetPendingIntegrationValue(int32_t, int32_t) override { return 0; }
    CURL* AcquireCurlHandle() override { return nullptr; }
    bool ReleaseCurlHandle(CURL*) override { return false; }
    sql::Database& OpenSystemDatabase() override {
        return databases_.OpenSystem(appDir_, mayOpen_);
    }
    sql::Database& OpenUserDatabase() override {
        return databases_.OpenUser(appDir_, mayOpen_, [this] { return userId_.load(); });
    }
    std::string ProtectStoredPassword(const std::string& password) const override {
        return password;
    }

  private:
    const std::string appDir_;
    std::atomic<int> userId_{-1};
    std::atomic<bool> mayOpen_{true};
    mutable std::mutex lock_;
    std::string timeText_ = "20250302090507";
    RunnerDatabases databases_;
};

// A program folder in TAV_HOME, the GBK code page of the pupils' texts, its own configuration
// folder (the key of the password protection) and user 12 with rows in sys.db and a per-user
// database.
class RecordsTest : public tavtest::TavHomeTest {
  protected:
    RecordsTest()
        : config_env_("TAV_CONFIG_DIR", config_.dir()),
          codepage_env_("TAV_CODEPAGE", "CP936"),
          host_(home().dir()) {}
    void SetUp() override {
        ASSERT_TRUE(sys().isOpen());
        Exec(sys(), "insert into tav_user (userId, username) values (12, 'amy')");
        Exec(sys(), "insert into tav_user_ext (userId) values (12)");
        host_.SetUser(12);
        ASSERT_TRUE(user().isOpen());
    }
    sql::Database& sys() { return host_.OpenSystemDatabase(); }
    sql::Database& user() { return host_.OpenUserDatabase(); }

    tavtest::TempDir config_;
    tavtest::ScopedEnv config_env_;
    tavtest::ScopedEnv codepage_env_;
    RecordsHost host_;
};

}  // namespace recordstest

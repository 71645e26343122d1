#pragma once
// A host for the services of the runner tested alone: real databases in a fresh program folder
// (TAV_HOME), a user id, session texts and a time text the test sets, and no HTTP handles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "database/sql.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_databases.h"
#include "tests/support/db_rows.h"
#include "tests/support/temp_dir.h"

namespace runnertest {

class FakeRunnerHost : public HttpClientHost {
  public:
    std::string appDir;
    std::string serverBaseUrl = "http://127.0.0.1:1/api/";
    int userId = 12;
    std::string timeText = "20250302090507";
    std::string loginUuid = "login-uuid";
    std::string tavAccessToken = "tav-token";
    // False: the databases stay closed, as in the renderer process.
    bool mayOpen = true;
    int uniqueStamps = 0;  // how often a unique stamp was asked for
    RunnerDatabases databases;

    std::string GetServerBaseUrl() const override { return serverBaseUrl; }
    std::string GetWebBaseUrl() const override { return serverBaseUrl; }
    std::string GetAppDir() const override { return appDir; }
    std::string GetClientVersion() const override { return "7.9"; }
    std::string GetOsName() const override { return "Linux"; }
    bool IsDebugMode() const override { return false; }
    std::string GetReferer() const override { return ""; }
    std::string GetTavAccessToken() const override { return tavAccessToken; }
    std::string GetAccessToken() const override { return ""; }
    std::string GetLoginUuid() const override { return loginUuid; }
    int GetH5LoginUserType() const override { return 0; }
    int GetCurUserId() const override { return userId; }
    int64_t GetServerTime() const override { return 0; }
    std::string GetCurTimeString() const override { return timeText; }
    std::string GetUniqueTimeStamp(std::string& stamp) override {
        ++uniqueStamps;
        return stamp;
    }
    std::string GetActivityResultUpdateUrl() const override { return ""; }
    double GetPendingIntegrationValue(int32_t, int32_t) override { return 0.0; }
    CURL* AcquireCurlHandle() override { return nullptr; }
    bool ReleaseCurlHandle(CURL*) override { return false; }
    sql::Database& OpenSystemDatabase() override { return databases.OpenSystem(appDir, mayOpen); }
    sql::Database& OpenUserDatabase() override {
        return databases.OpenUser(appDir, mayOpen, [this] { return userId; });
    }
    std::string ProtectStoredPassword(const std::string& password) const override {
        return password;
    }
};

// Fixture: the host over the test's program folder, user 12's database open, texts in CP936.
class HostTest : public tavtest::TavHomeTest {
  protected:
    HostTest() : codepage_env_("TAV_CODEPAGE", "CP936") { host_.appDir = home().dir(); }
    void SetUp() override { ASSERT_TRUE(user().isOpen()); }

    sql::Database& user() { return host_.OpenUserDatabase(); }
    std::string Count(const std::string& table, const std::string& where = "1") {
        return tavtest::QueryOne(user(), "select count(*) from " + table + " where " + where);
    }

    tavtest::ScopedEnv codepage_env_;
    FakeRunnerHost host_;
};

}  // namespace runnertest

#pragma once
// A host of the upload, playlist and dubbing services without a TavRunner: the program folder
// is a fresh TAV_HOME, the databases are real RunnerDatabases there, the user, addresses and
// time text are what the test sets. Handles and tokens are not served.
#include <cstdint>
#include <string>

#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_databases.h"
#include "tests/support/temp_dir.h"

namespace runnertest {

class UploadsHost : public HttpClientHost {
  public:
    explicit UploadsHost(std::string appDir) : appDir_(std::move(appDir)) {}

    // Switches to `id` as the current user (his database opens at its next use).
    void SetUser(int id) {
        databases_.SwitchUser([&] { userId_ = id; });
    }

    std::string GetServerBaseUrl() const override { return serverBaseUrl; }
    std::string GetWebBaseUrl() const override { return webBaseUrl; }
    std::string GetAppDir() const override { return appDir_; }
    std::string GetClientVersion() const override { return "7.9"; }
    std::string GetOsName() const override { return "Linux"; }
    bool IsDebugMode() const override { return false; }
    std::string GetReferer() const override { return ""; }
    std::string GetTavAccessToken() const override { return ""; }
    std::string GetAccessToken() const override { return ""; }
    std::string GetLoginUuid() const override { return ""; }
    int GetH5LoginUserType() const override { return 0; }
    int GetCurUserId() const override { return userId_; }
    int64_t GetServerTime() const override { return 0; }
    std::string GetCurTimeString() const override { return timeText; }
    std::string GetUniqueTimeStamp(std::string& stamp) override { return stamp; }
    std::string GetActivityResultUpdateUrl() const override { return ""; }
    double GetPendingIntegrationValue(int32_t, int32_t) override { return 0; }
    CURL* AcquireCurlHandle() override { return nullptr; }
    bool ReleaseCurlHandle(CURL*) override { return false; }
    sql::Database& OpenSystemDatabase() override { return databases_.OpenSystem(appDir_, true); }
    sql::Database& OpenUserDatabase() override {
        return databases_.OpenUser(appDir_, true, [this] { return userId_; });
    }
    std::string ProtectStoredPassword(const std::string& password) const override {
        return password;
    }

    std::string serverBaseUrl = "http://server.test/";
    std::string webBaseUrl = "http://web.test/";
    std::string timeText = "20250302090507";

  private:
    std::string appDir_;
    int userId_ = -1;
    RunnerDatabases databases_;
};

// Fixture of the service tests: a program folder (TAV_HOME) in China Standard Time, texts in
// the pupils' code page, and a host whose user 12 is logged in with a fresh database.
class UploadsHostTest : public tavtest::TavHomeTest {
  protected:
    UploadsHostTest() : codepage_env_("TAV_CODEPAGE", "CP936"), host_(home().dir()) {
        host_.SetUser(12);
    }
    sql::Database& user() { return host_.OpenUserDatabase(); }

    tavtest::ScopedEnv codepage_env_;
    UploadsHost host_;
};

}  // namespace runnertest

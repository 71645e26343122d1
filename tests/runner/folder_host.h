#pragma once
// A host for the runner's services built without a TavRunner: a temporary program folder with
// the real databases in it (RunnerDatabases, browser process), a current user the test
// switches, fixed server addresses and time texts. It lends no HTTP handles.
#include <atomic>
#include <cstdint>
#include <string>

#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_databases.h"
#include "tests/support/temp_dir.h"

namespace runnertest {

class FolderHost : public HttpClientHost {
  public:
    explicit FolderHost(const tavtest::TempDir& folder) : appDir_(folder.dir()) {}
    ~FolderHost() override { databases_.CloseAll(); }

    // The current user; the per-user database follows it (<= 0: nobody, database closed).
    void SwitchUser(int userId) {
        databases_.SwitchUser([&] { userId_ = userId; });
    }
    // An empty program folder, as a process started without one has.
    void ForgetProgramFolder() { appDir_.clear(); }

    std::string serverBaseUrl = "http://127.0.0.1:9/server/";
    std::string webBaseUrl = "http://127.0.0.1:9/web/";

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
    int64_t GetServerTime() const override { return 1735689600; }
    std::string GetCurTimeString() const override { return "20250101080000"; }
    std::string GetUniqueTimeStamp(std::string& stamp) override {
        stamp += std::to_string(++stamps_);
        return stamp;
    }
    std::string GetActivityResultUpdateUrl() const override { return ""; }
    double GetPendingIntegrationValue(int32_t, int32_t) override { return 0.0; }
    CURL* AcquireCurlHandle() override { return nullptr; }
    bool ReleaseCurlHandle(CURL*) override { return false; }
    sql::Database& OpenSystemDatabase() override { return databases_.OpenSystem(appDir_, true); }
    sql::Database& OpenUserDatabase() override {
        return databases_.OpenUser(appDir_, true, [this] { return userId_.load(); });
    }
    std::string ProtectStoredPassword(const std::string& password) const override {
        return password;
    }

  private:
    std::string appDir_;
    std::atomic<int> userId_{-1};
    int stamps_ = 0;
    RunnerDatabases databases_;
};

}  // namespace runnertest

#pragma once
// Fixture of the server API client tests: a TavRunner started for the browser process over a
// fresh program folder, every configured server address pointing at one fake of the maker's
// API on 127.0.0.1, the test DES key, a fixed machine id and a fixed clock.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/device_code.h"
#include "database/sql.h"
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/db_rows.h"
#include "tests/support/temp_dir.h"

namespace httptest {

inline constexpr const char* kTestDesKey = "tEsTkEy1";

using tavtest::Exec;
using tavtest::Query;
using tavtest::QueryOne;

class HttpClientTest : public tavtest::TavHomeTest {
protected:
    HttpClientTest()
        : key_env_("TAV_DES_KEY", kTestDesKey),
          codepage_env_("TAV_CODEPAGE", "CP936"),
          runtime_env_("TAV_RUNTIME_DIR", runtime_.dir()),
          config_env_("TAV_CONFIG_DIR", config_.dir()),
          api_(kTestDesKey),
          exam_env_("TAV_EXAM_RESULT_URL", api_.base_url() + "exam/"),
          log_env_("TAV_STUDY_LOG_URL", api_.base_url()),
          activity_env_("TAV_ACTIVITY_URL", api_.base_url()),
          referer_env_("TAV_REFERER", "http://www.example.test/") {
        DeviceCode::SetSources([] { return std::string("000306A9"); },
                               [] { return std::string("TESTDISK0001"); });
        runner_ = std::make_unique<TavRunner>();
        runner_->SetAppDir(home().dir());
        runner_->SetServerBaseUrl(api_.base_url());
        runner_->SetWebBaseUrl(api_.base_url());
        runner_->SetClock([this] { return now_.load(); });
        runner_->InitBrowser("");
        httpclient_abstract::SetHandleWaitMs(300);
    }
    ~HttpClientTest() override {
        runner_->Shutdown();
        runner_.reset();
        DeviceCode::SetSources(nullptr, nullptr);
        httpclient_abstract::SetHandleWaitMs(3000);
    }

    TavRunner& runner() { return *runner_; }
    tavtest::FakeTavApi& api() { return api_; }
    std::string base() const { return api_.base_url(); }
    // A logged-in session: token, login uuid and user id (opens the user's database).
    void LogIn(int userId = 42) {
        runner_->SetTavAccessToken("TOKEN-1");
        runner_->SetLoginUuid("11111111-2222-3333-4444-555555555555");
        runner_->CloseUserDatabase(userId);
    }
    sql::Database& userDb() { return runner_->OpenUserDatabase(); }
    sql::Database& systemDb() { return runner_->OpenSystemDatabase(); }
    // The last request the fake received on `path`.
    tavtest::RecordedRequest Last(const std::string& path) {
        auto all = api_.server().requests(path);
        return all.empty() ? tavtest::RecordedRequest{} : all.back();
    }
    void ExpectNoProblems() {
        for (const std::string& p : api_.problems()) ADD_FAILURE() << "fake API: " << p;
    }

    std::atomic<int64_t> now_{1700000000};  // 2023-11-15 06:13:20 CST

private:
    tavtest::ScopedEnv key_env_;
    tavtest::ScopedEnv codepage_env_;
    tavtest::TempDir runtime_;
    tavtest::TempDir config_;
    tavtest::ScopedEnv runtime_env_;
    tavtest::ScopedEnv config_env_;
    tavtest::FakeTavApi api_;
    tavtest::ScopedEnv exam_env_;
    tavtest::ScopedEnv log_env_;
    tavtest::ScopedEnv activity_env_;
    tavtest::ScopedEnv referer_env_;
    std::unique_ptr<TavRunner> runner_;
};

}  // namespace httptest

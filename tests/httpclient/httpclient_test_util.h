#pragma once
// Fixture of the server API client tests: a TavRunner started for the browser process over a
// fresh program folder, every configured server address pointing at one fake of the maker's
// API on 127.0.0.1, the test DES key, a fixed machine id and a fixed clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/device_code.h"
#include "database/sql.h"
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/db_rows.h"
#include "tests/support/fake_api_settings.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/temp_dir.h"

namespace httptest {

inline constexpr const char* kTestDesKey = "tEsTkEy1";

using tavtest::Exec;
using tavtest::Query;
using tavtest::QueryOne;

class HttpClientTest : public tavtest::TavHomeTest {
  protected:
    HttpClientTest() : settings_(kTestDesKey) {
        runner_ = std::make_unique<TavRunner>();
        runner_->SetClock([this] { return now_.load(); });
        settings_.StartRunner(*runner_, home().dir());
    }
    ~HttpClientTest() override {
        runner_->Shutdown();
        runner_.reset();
    }

    TavRunner& runner() { return *runner_; }
    tavtest::FakeTavApi& api() { return settings_.api(); }
    std::string base() const { return settings_.api().base_url(); }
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
        auto all = api().server().requests(path);
        return all.empty() ? tavtest::RecordedRequest{} : all.back();
    }
    void ExpectNoProblems() {
        for (const std::string& p : api().problems()) ADD_FAILURE() << "fake API: " << p;
    }

    std::atomic<int64_t> now_{1700000000};  // 2023-11-15 06:13:20 CST

  private:
    tavtest::FakeApiSettings settings_;
    std::unique_ptr<TavRunner> runner_;
};

}  // namespace httptest

#pragma once
// Fixture of the content binding tests: the binding fixture with its runner pointed at the fake
// of the maker's API, a pupil to log in and a server that is down.
#include <string>

#include "tests/support/binding_fixture.h"
#include "tests/support/fake_api_settings.h"

namespace contenttest {

// The fake API's settings come first, so the runner starts with the key and code page set.
struct ApiHolder {
    tavtest::FakeApiSettings settings{"testkey1"};
};

class ContentFixture : protected ApiHolder, public bindingtest::BindingFixture {
  protected:
    explicit ContentFixture(bindingtest::UnitRegistration registration)
        : BindingFixture(std::move(registration)) {
        runner_->SetServerBaseUrl(api().base_url());
        runner_->SetWebBaseUrl(api().base_url());
    }
    tavtest::FakeTavApi& api() { return settings.api(); }
    void LogIn(int userId = 42) {
        runner_->SetTavAccessToken("TOKEN-1");
        runner_->SetSessionKey(77);
        runner_->CloseUserDatabase(userId);
    }
    // Every server address points at a port nobody listens on.
    void ServerDown() {
        runner_->SetServerBaseUrl("http://127.0.0.1:1/");
        runner_->SetWebBaseUrl("http://127.0.0.1:1/");
    }
    void ServerUp() {
        runner_->SetServerBaseUrl(api().base_url());
        runner_->SetWebBaseUrl(api().base_url());
    }
    sql::Database& userDb() { return runner_->OpenUserDatabase(); }
    // Sends one message and returns its one reply (an empty reply named "<none>" when none came).
    bindingtest::Reply Ask(const std::string& name, const tav::browser::ListValue& args = {}) {
        EXPECT_TRUE(Send(name, args)) << name;
        auto replies = PumpUntilReplies(1);
        EXPECT_EQ(replies.size(), 1u) << name;
        return replies.empty() ? bindingtest::Reply{"<none>", {}} : replies[0];
    }
    // The request was taken but no answer comes (the units answer within the pump).
    void ExpectNoAnswer(const std::string& name, const tav::browser::ListValue& args) {
        EXPECT_TRUE(Send(name, args)) << name;
        fake_.RunUntilIdle();
        EXPECT_TRUE(Replies().empty()) << name;
    }
};

}  // namespace contenttest

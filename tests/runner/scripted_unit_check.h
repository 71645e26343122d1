#pragma once
// A session backend whose changed-unit check answers what the test scripted and notes each
// question (second server address and stamp); it never pings nor logs in.
#include <optional>
#include <string>
#include <vector>

#include "tavurin/runner/tav_runner_types.h"

namespace runnertest {

class ScriptedUnitCheck : public SessionBackend {
  public:
    bool Ping(const std::string&, int64_t&) override { return false; }
    std::optional<httpclient::LoginSession> Login(const std::string&,
                                                  const LoginCredentials&) override {
        return std::nullopt;
    }
    std::optional<ChangedUnitList> GetChangedUnits(const std::string& webBaseUrl,
                                                   const std::string& timeStamp) override {
        asked.push_back(webBaseUrl + "|" + timeStamp);
        return reply;
    }
    std::optional<ChangedUnitList> reply;
    std::vector<std::string> asked;
};

}  // namespace runnertest

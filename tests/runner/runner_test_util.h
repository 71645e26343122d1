#pragma once
// Fixtures of the TavRunner tests: a runner over a fresh program folder (TAV_HOME), its own
// runtime and configuration folders, China Standard Time and a clock the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "database/sql.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/db_rows.h"
#include "tests/support/temp_dir.h"

namespace runnertest {

using tavtest::Exec;
using tavtest::Query;
using tavtest::QueryOne;

class RunnerTest : public tavtest::TavHomeTest {
  protected:
    RunnerTest()
        : runtime_env_("TAV_RUNTIME_DIR", runtime_.dir()),
          config_env_("TAV_CONFIG_DIR", config_.dir()),
          codepage_env_("TAV_CODEPAGE", "CP936") {
        runner_ = std::make_unique<TavRunner>();
        runner_->SetAppDir(home().dir());
        runner_->SetClock([this] { return now_.load(); });
    }

    TavRunner& runner() { return *runner_; }
    // Seconds since 1970 of a local (CST) time.
    static int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = 0;
        return static_cast<int64_t>(mktime(&tm));
    }
    void SetNow(int64_t seconds) { now_ = seconds; }

    tavtest::TempDir runtime_;
    tavtest::TempDir config_;
    tavtest::ScopedEnv runtime_env_;
    tavtest::ScopedEnv config_env_;
    tavtest::ScopedEnv codepage_env_;
    std::atomic<int64_t> now_{0};
    std::unique_ptr<TavRunner> runner_;
};

}  // namespace runnertest

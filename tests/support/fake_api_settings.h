#pragma once
// What a TavRunner under test needs to talk to the fake of the maker's API: the DES key, the code
// page, private runtime and configuration folders, the fake itself with every server address
// pointed at it, and fixed machine-identifier inputs. Header-only: only tests that link the runner
// and the server client include it.
#include <string>

#include "common/device_code.h"
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/temp_dir.h"

namespace tavtest {

class FakeApiSettings {
  public:
    explicit FakeApiSettings(const char* desKey)
        : key_env_("TAV_DES_KEY", desKey),
          codepage_env_("TAV_CODEPAGE", "CP936"),
          runtime_env_("TAV_RUNTIME_DIR", runtime_.dir()),
          config_env_("TAV_CONFIG_DIR", config_.dir()),
          api_(desKey),
          exam_env_("TAV_EXAM_RESULT_URL", api_.base_url() + "exam/"),
          log_env_("TAV_STUDY_LOG_URL", api_.base_url()),
          activity_env_("TAV_ACTIVITY_URL", api_.base_url()),
          answer_env_("TAV_ANSWER_PAGE_URL", api_.base_url() + "answers/"),
          storage_env_("TAV_STORAGE_URL_PREFIX", "https://media.example.test/"),
          referer_env_("TAV_REFERER", "http://www.example.test/") {
        DeviceCode::SetSources([] { return std::string("000306A9"); },
                               [] { return std::string("TESTDISK0001"); });
        httpclient_abstract::SetHandleWaitMs(300);
    }
    ~FakeApiSettings() {
        DeviceCode::SetSources(nullptr, nullptr);
        httpclient_abstract::SetHandleWaitMs(3000);
    }
    FakeApiSettings(const FakeApiSettings&) = delete;
    FakeApiSettings& operator=(const FakeApiSettings&) = delete;

    FakeTavApi& api() { return api_; }
    const FakeTavApi& api() const { return api_; }

    // Points the runner at the program folder and the fake, then starts it as the browser process.
    void StartRunner(TavRunner& runner, const std::string& programDir) {
        runner.SetAppDir(programDir);
        runner.SetServerBaseUrl(api_.base_url());
        runner.SetWebBaseUrl(api_.base_url());
        runner.InitBrowser("");
    }

  private:
    ScopedEnv key_env_;
    ScopedEnv codepage_env_;
    TempDir runtime_;
    TempDir config_;
    ScopedEnv runtime_env_;
    ScopedEnv config_env_;
    FakeTavApi api_;
    ScopedEnv exam_env_;
    ScopedEnv log_env_;
    ScopedEnv activity_env_;
    ScopedEnv answer_env_;
    ScopedEnv storage_env_;
    ScopedEnv referer_env_;
};

}  // namespace tavtest

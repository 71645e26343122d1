#pragma once
// Fixtures of the companion tests: a temporary program folder and runtime folder, short
// intervals, WAV files and client per-user databases made at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "examprotect/companion_settings.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"
#include "tests/support/temp_dir.h"

namespace companiontest {

// A 16-bit mono PCM WAV file of `samples` samples at 16000 Hz (a quiet tone).
void WriteWav(const std::string& path, int samples = 8000);

// Settings with intervals of a few milliseconds; the API address as given.
examprotect::CompanionSettings FastSettings(const std::string& apiBaseUrl = "http://127.0.0.1:9/");

// A client per-user database with one score row and one points row, both unsent.
void MakeUserDatabase(const std::string& path, int paperId, double evalScore,
                      const std::string& evalTime, int isUploaded = 0, int isDel = 0);

// The client in this process, as the client runs on a data folder: its main window, and the
// folder's "tavclientedu.lock" held (unless `holdLock` is false).
class FakeClient {
  public:
    explicit FakeClient(const std::string& dataDir, bool holdLock = true);
    bool ok() const { return window_ != nullptr; }

  private:
    std::unique_ptr<tav::SingleInstanceLock> lock_;
    std::unique_ptr<tav::LocalWindow> window_;
};

// Program folder (TAV_HOME) and runtime folder of its own, short intervals.
class CompanionTest : public tavtest::TavHomeTest {
  protected:
    CompanionTest();
    ~CompanionTest() override;
    // The program folder without its trailing "/".
    std::string homeDir() const;
    // Its key: the scope of the companion's windows.
    std::string scope() const;

  private:
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtimeEnv_;
};

}  // namespace companiontest

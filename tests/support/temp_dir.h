#pragma once
// Test fixtures: a fresh temporary folder per test, TAV_HOME pointed at it, and a fixed time zone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tavtest {

// A fresh folder under the system temporary folder ("tavtest-<guard's tag>-<random>" under the test
// guard, which removes what its test left), removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as text with a trailing "/", the form the program folder takes.
    std::string dir() const { return path_.string() + "/"; }
    // Writes a file below the folder (parents created) and returns its full path.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const;
    // The bytes of a file below the folder ("" when missing).
    std::string read(const std::string& relative) const;

  private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the object and restores the old value after;
// the process's settings are read again each time (tav::ReloadSettings).
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv() { restore(); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Puts the old value back now (the destructor then does nothing).
    void restore();

  private:
    std::string name_;
    bool restored_ = false;
    bool had_;
    std::string old_;
};

// Runs the test in a fixed time zone (POSIX TZ text such as "CST-8"), restored afterwards.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& tz = "CST-8");
    ~ScopedTimeZone();

  private:
    ScopedEnv env_;
};

// Fixture: a temporary program folder that TAV_HOME names, in China Standard Time.
class TavHomeTest : public ::testing::Test {
  protected:
    TavHomeTest() : home_env_("TAV_HOME", home_.dir()) {}
    const TempDir& home() const { return home_; }

  private:
    TempDir home_;
    ScopedEnv home_env_;
    ScopedTimeZone tz_;
};

}  // namespace tavtest

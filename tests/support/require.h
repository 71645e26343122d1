#pragma once
// Tests that need an outside tool (espeak-ng, PulseAudio, Chromium, Xvfb, a window manager) or a
// test model built from one. On a developer's machine without the tool such a test skips; under
// CI (CI=true), where set-up installs every tool, it fails, so a green run means it ran.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tavtest {

// CI=true (or 1) in the environment.
inline bool UnderCi() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string value(ci);
    return value == "true" || value == "TRUE" || value == "1";
}

// An executable file of that name in a folder of PATH.
inline bool ToolOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace tavtest

// Skips (locally) or fails (under CI) the current test, from a test body or SetUp, unless the
// condition holds; the message says what is missing.
#define TAV_REQUIRE(condition, message)                          \
    if (condition) {                                             \
    } else if (::tavtest::UnderCi())                             \
        GTEST_FAIL() << message << " (required when CI is set)"; \
    else                                                         \
        GTEST_SKIP() << message

#define TAV_REQUIRE_TOOL(program) \
    TAV_REQUIRE(::tavtest::ToolOnPath(program), (program) << " is not installed")

#pragma once
// Golden texts of the characterisation tests: a rendered page is compared byte for byte with a
// file kept under tests/fixtures/golden/. With TAV_UPDATE_GOLDEN=1 in the environment the
// file is (re)written from what the code gives instead, for a deliberate change of output;
// the test then still compares, so a missing golden file never passes silently.
//
//   tavtest::ExpectGolden("pages/oral_level2.txt", rendered);
#include <string>

namespace tavtest {

// The full path of a golden file.
std::string GoldenPath(const std::string& name);
// Adds a test failure when `actual` differs from the golden file (or the file is missing).
void ExpectGolden(const std::string& name, const std::string& actual);

}  // namespace tavtest

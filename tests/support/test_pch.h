#pragma once
// The precompiled header of the test programs and of the test support library (tav_test_code in
// cmake/TavHelpers.cmake): GoogleTest and the standard headers most tests include, parsed once per
// build folder instead of once per test source. Each source still includes what it uses.
//
// RapidJSON's configuration, the forced include of the libraries, is here too: the test programs
// take it from here (ahead of all their own code), since no header may come before a precompiled
// one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "cmake/rapidjson_config.h"

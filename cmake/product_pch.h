#pragma once
// The precompiled header of the program's larger libraries (tav_add_library in
// cmake/TavHelpers.cmake): the standard headers and the RapidJSON headers most of their sources
// include, parsed once per library instead of once per source. Each source still includes what
// it uses.
//
// RapidJSON's configuration, the forced include of the other libraries, comes first: a library
// with a precompiled header takes it from here, since no header may come before a precompiled
// one.
// clang-format off
#include "cmake/rapidjson_config.h"
// clang-format on

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

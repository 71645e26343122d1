#pragma once
// Included before every RapidJSON header of the project (forced include): its assertions become
// exceptions, so malformed input or misuse never aborts the process.
#include <stdexcept>

#ifndef RAPIDJSON_HAS_STDSTRING
#define RAPIDJSON_HAS_STDSTRING 1
#endif
#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x) \
    if (!(x)) throw ::std::logic_error("rapidjson: " #x)
#endif

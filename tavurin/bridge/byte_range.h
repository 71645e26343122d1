#pragma once
// The single byte range of an HTTP "Range" header, with inclusive ends.
#include <cstdint>
#include <string>

namespace tav::bridge {

struct ByteRange {
    enum class Kind {
        kNone,           // no header: the whole body, status 200
        kSatisfiable,    // status 206 with bytes first..last
        kUnsatisfiable,  // status 416 with "bytes */size" and no body
    };
    Kind kind = Kind::kNone;
    int64_t first = 0;
    int64_t last = 0;  // inclusive
    int64_t length() const { return kind == Kind::kSatisfiable ? last - first + 1 : 0; }
};

// "bytes=a-b", "bytes=a-" and the suffix form "bytes=-n" (the "bytes=" unit may be left out,
// as the front end has always been allowed to). An end past the file is cut to the file;
// several ranges, a start at or past the end, an end before the start, an empty suffix, a
// zero-length file and any malformed value are unsatisfiable.
ByteRange ParseByteRange(const std::string& header, int64_t size);

}  // namespace tav::bridge

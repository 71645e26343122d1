#pragma once
// Media of the front end (audio and video files) is streamed to Chromium in byte ranges: the
// whole answer of a request goes through the protocol pipe as base64, so a recording of many
// megabytes must not be sent in one piece. Chromium's media player asks with "Range" and
// follows each partial answer with the next range.
#include <cstdint>
#include <string>

#include "platform/browser/resource.h"

namespace tav::browser::devtools {

// At most this many bytes of a media file per answer.
inline constexpr int64_t kMediaChunkBytes = int64_t{1} << 20;

// True when the URL path names an audio or video file (by its extension).
bool IsMediaPath(const std::string& path);

// The "Range" header to ask the resource handler with: an open or too long range is cut to
// `chunk` bytes from its start, no range asks for the first chunk. A suffix range ("bytes=-N")
// longer than a chunk becomes the first chunk of those last N bytes when the file's size
// (`total`) is known; shorter ones, several ranges and malformed values are passed on as they
// are (the handler answers them).
std::string CappedRangeHeader(const std::string& range, int64_t chunk, int64_t total = -1);

// N of a suffix range "bytes=-N"; -1 for any other range.
int64_t SuffixRangeLength(const std::string& range);

// A partial answer longer than `chunk` (a handler that answered more than was asked for) is
// cut to its first `chunk` bytes, with Content-Range (and Content-Length) to match.
void CutPartialAnswer(LoadedResource& resource, int64_t chunk);

// The total size from "bytes a-b/total"; -1 when the header has no known total.
int64_t ContentRangeTotal(const std::string& content_range);

// Media asked for without a range (by a script's fetch, not by the player) is answered whole
// up to this size, so that the script gets the whole file; beyond it, the first chunk only.
inline constexpr int64_t kWholeMediaLimitBytes = int64_t{32} << 20;

// Turns the handler's answer to a capped request into the answer for the page. A request that
// had no range and got the whole file in one chunk is answered 200 without Content-Range, as
// for any file. Answers false when the request should be served the ordinary way instead (a
// whole file): no range was asked for and the file is larger than a chunk but within the
// limit for whole answers, or it is empty.
bool ShapeMediaAnswer(LoadedResource& resource, bool request_had_range);

}  // namespace tav::browser::devtools

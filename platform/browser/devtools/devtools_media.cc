/*
 * Rewrites byte-range requests for media so that an answer is held to one chunk, and adjusts the
 * answers to match. CappedRangeHeader works on the request side, turning what the page asked for
 * into what the handler is asked for. On the answer side CutPartialAnswer trims what a handler
 * sent beyond the chunk, and ShapeMediaAnswer decides whether the result can go to the page. The
 * functions share no state, and the ones that read a size out of a header answer -1 when there is
 * none.
 */
#include "platform/browser/devtools/devtools_media.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tav::browser::devtools {

namespace {

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// A whole non-negative decimal number; false for anything else (signs, blanks, overflow).
bool ParseNumber(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    // from_chars takes neither leading blanks nor a plus sign and reports overflow through ec; the
    // test of the end pointer rejects trailing text, so "12x" fails.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && *value >= 0;
}

std::string RangeText(int64_t first, int64_t last) {
    return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

bool IsMediaPath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "/a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string mime = GetMimeType(extension);
    return mime.rfind("audio/", 0) == 0 || mime.rfind("video/", 0) == 0;
}

int64_t SuffixRangeLength(const std::string& range) {
    std::string range_set = Trim(range);
    if (range_set.compare(0, 6, "bytes=") != 0) return -1;
    range_set = Trim(range_set.substr(6));
    if (range_set.empty() || range_set[0] != '-' || range_set.find(',') != std::string::npos)
        return -1;
    int64_t length = 0;
    // "bytes=-500" gives 500, while "bytes=500-" was turned away above because it does not start
    // with the dash.
    return ParseNumber(Trim(range_set.substr(1)), &length) ? length : -1;
}

std::string CappedRangeHeader(const std::string& range, int64_t chunk, int64_t total) {
    if (Trim(range).empty()) return RangeText(0, chunk - 1);
    const int64_t suffix = SuffixRangeLength(range);
    // With a chunk of 1000, "bytes=-3000" of a 10000-byte file asks for 7000-7999; if the file has
    // only 500 bytes, the start is clamped to 0 and the end to 499.
    if (suffix > chunk && total > 0) {
        const int64_t first = suffix >= total ? 0 : total - suffix;
        return RangeText(first, std::min(first + chunk, total) - 1);
    }
    std::string range_set = Trim(range);
    if (range_set.compare(0, 6, "bytes=") == 0) range_set = Trim(range_set.substr(6));
    const std::size_t dash = range_set.find('-');
    if (dash == std::string::npos || range_set.find(',') != std::string::npos) return range;
    int64_t first = 0;
    if (!ParseNumber(Trim(range_set.substr(0, dash)), &first)) return range;  // suffix or malformed
    const std::string last_text = Trim(range_set.substr(dash + 1));
    int64_t last = 0;
    // An open end, as in "bytes=500-" with a chunk of 1000, becomes 500-1499.
    if (last_text.empty()) return RangeText(first, first + chunk - 1);
    if (!ParseNumber(last_text, &last) || last < first) return range;
    // Both ends are inclusive, hence the + 1: 0-999 is exactly 1000 bytes and passes unchanged.
    if (last - first + 1 > chunk) return RangeText(first, first + chunk - 1);
    return range;
}

int64_t ContentRangeTotal(const std::string& content_range) {
    const std::size_t slash = content_range.rfind('/');
    if (slash == std::string::npos) return -1;
    int64_t total = 0;
    return ParseNumber(Trim(content_range.substr(slash + 1)), &total) ? total : -1;
}

void CutPartialAnswer(LoadedResource& resource, int64_t chunk) {
    if (resource.response.status != 206 || static_cast<int64_t>(resource.body.size()) <= chunk)
        return;
    auto content_range = resource.response.headers.find("Content-Range");
    if (content_range == resource.response.headers.end()) return;
    // "bytes first-last/total"
    const std::string& text = content_range->second;
    const std::size_t space = text.find(' ');
    const std::size_t dash = text.find('-');
    int64_t first = 0;
    if (space == std::string::npos || dash == std::string::npos || dash < space ||
        !ParseNumber(Trim(text.substr(space + 1, dash - space - 1)), &first))
        return;
    // text refers to the header value itself, so the total has to be read before that value is
    // overwritten below.
    const int64_t total = ContentRangeTotal(text);
    resource.body.resize(static_cast<std::size_t>(chunk));
    // With a chunk of 1000, "bytes 2000-3499/10000" becomes "bytes 2000-2999/10000"; an unknown
    // total is written as "*".
    content_range->second = "bytes " + std::to_string(first) + "-" +
                            std::to_string(first + chunk - 1) + "/" +
                            (total >= 0 ? std::to_string(total) : std::string("*"));
    auto length = resource.response.headers.find("Content-Length");
    if (length != resource.response.headers.end()) length->second = std::to_string(chunk);
}

// Wherever this answers false the resource is still as the handler left it.
bool ShapeMediaAnswer(LoadedResource& resource, bool request_had_range) {
    if (request_had_range) return true;
    if (resource.response.status != 206) return false;
    auto content_range = resource.response.headers.find("Content-Range");
    if (content_range == resource.response.headers.end()) return false;
    const int64_t total = ContentRangeTotal(content_range->second);
    if (total == static_cast<int64_t>(resource.body.size())) {
        // The whole file fitted into the first chunk: an ordinary answer.
        resource.response.status = 200;
        resource.response.status_text = "OK";
        resource.response.headers.erase(content_range);
        return true;
    }
    // A 5 MiB file gives false here, while a 40 MiB one, or one of unknown size, keeps its partial
    // answer.
    return total < 0 || total > kWholeMediaLimitBytes;
}

}  // namespace tav::browser::devtools

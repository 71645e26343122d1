#pragma once
// Reading JSON text into a RapidJSON document and writing a value as compact JSON text,
// compiled once here: RapidJSON's reader and writer are large templates, and instantiating them
// in every file that reads or writes JSON made those files slow to build. Only the forward
// declarations of RapidJSON are needed to call these.
//
// Every JSON text the program reads comes from outside (servers, packages, pages, Chromium,
// the companion's records), so every read goes through Parse or ParseExact:
// - nothing recurses on the text's nesting: RapidJSON's iterative parser reads it, and a text
//   nested deeper than kMaxDepth is refused as malformed, so that the later walks over a parsed
//   value (copies, writes, conversions to script or list values), which recurse once per level,
//   stay far from the end of any stack;
// - a \u escape of a lone UTF-16 surrogate (half of an emoji, as a text cut in the middle
//   gives) is read as U+FFFD, the replacement character, instead of failing the whole text.
//   Pages and Chromium hand such strings on as written (JSON.stringify and the DevTools
//   protocol escape each lone surrogate), and one bad string must not fail the call or
//   message that carries it;
// - a string that holds U+0000 (a \u0000 escape) is refused as malformed: the conversions into
//   the system code page end at the first zero (as the original platform's do), so such a text
//   would reach the databases, the files and the page cut short, and count as whole. Only the
//   readers that never convert their strings keep them (ParseKeepingZeros, ParseExact).
#include <rapidjson/fwd.h>

#include <cstddef>
#include <string>

namespace tavjson {

// The deepest nesting of arrays and objects read. The system's own documents nest a few levels
// (server replies, packages' data.json and the protocol's messages under twenty); deeper texts
// are refused as malformed.
inline constexpr unsigned kMaxDepth = 512;

// Reads the text into `doc` (RapidJSON's default number rules); the document tells whether it
// failed (HasParseError), for a text nested deeper than kMaxDepth too. Returns `doc`.
rapidjson::Document& Parse(rapidjson::Document& doc, const char* text, size_t length);
inline rapidjson::Document& Parse(rapidjson::Document& doc, const std::string& text) {
    return Parse(doc, text.data(), text.size());
}
// The same with strings holding U+0000 taken: for Chromium's own messages (a console message or
// a title may hold one) and the texts of the page script's calls, whose strings the bridge
// checks itself, so that such a call fails as a call and is answered.
rapidjson::Document& ParseKeepingZeros(rapidjson::Document& doc, const char* text, size_t length);
// The same with NaN and Infinity taken and every double read to its last digit, as the
// renderer channel writes them (strings holding U+0000 taken too: what the other process sent).
rapidjson::Document& ParseExact(rapidjson::Document& doc, const char* text, size_t length);

// The value as compact JSON text, as RapidJSON's Writer puts it into a StringBuffer.
std::string Write(const rapidjson::Value& value);

}  // namespace tavjson

#pragma once
// Reading JSON text into a RapidJSON document and writing a value as compact JSON text,
// compiled once here: RapidJSON's reader and writer are large templates, and instantiating them
// in every file that reads or writes JSON made those files slow to build. Only the forward
// declarations of RapidJSON are needed to call these.
#include <rapidjson/fwd.h>

#include <cstddef>
#include <string>

namespace tavjson {

// doc.Parse(text, length) with RapidJSON's default flags; the document tells whether it failed
// (HasParseError). Returns `doc`.
rapidjson::Document& Parse(rapidjson::Document& doc, const char* text, size_t length);

// The value as compact JSON text, as RapidJSON's Writer puts it into a StringBuffer.
std::string Write(const rapidjson::Value& value);

}  // namespace tavjson

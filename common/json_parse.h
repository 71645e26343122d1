#pragma once
// Parsing JSON text into a RapidJSON document, compiled once here: RapidJSON's reader is a
// large template, and instantiating it in every file that reads JSON made those files slow to
// build. Only the forward declarations of RapidJSON are needed to call it.
#include <rapidjson/fwd.h>

#include <cstddef>

namespace tavjson {

// doc.Parse(text, length) with RapidJSON's default flags; the document tells whether it failed
// (HasParseError). Returns `doc`.
rapidjson::Document& Parse(rapidjson::Document& doc, const char* text, size_t length);

}  // namespace tavjson

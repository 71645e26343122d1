/*
 * Parses JSON by length, so the text needs no terminating zero.
 */
#include "common/json_parse.h"

#include <rapidjson/document.h>

namespace tavjson {

rapidjson::Document& Parse(rapidjson::Document& doc, const char* text, size_t length) {
    return doc.Parse(text, length);
}

}  // namespace tavjson

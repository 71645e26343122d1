#pragma once
// Reading members of parsed JSON by the pages' rule (a missing member, or one of another
// type, reads as the empty text, 0 or false), and writing JSON for templates.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

namespace tavpages::json {

std::string Text(const rapidjson::Value& object, const char* name);
// Only a JSON string counts as present.
bool HasText(const rapidjson::Value& object, const char* name);
int32_t Int(const rapidjson::Value& object, const char* name);
// Any JSON number.
double Number(const rapidjson::Value& object, const char* name);
// True only for the JSON value true.
bool Bool(const rapidjson::Value& object, const char* name);
// The member when it is an array or an object of the wanted kind, else null.
const rapidjson::Value* Array(const rapidjson::Value& object, const char* name);
const rapidjson::Value* Object(const rapidjson::Value& object, const char* name);

// Compact text of a value whose texts are in the system code page, for a page written in it:
// each double-byte character is copied whole, also one whose second byte is a backslash.
// Every page writes its JSON through these two. A page that keeps a package's UTF-8 texts
// as they are passes code_page false: every backslash is then escaped.
std::string Write(const rapidjson::Value& value, bool code_page = true);
// The same with "<", ">" and "&" written as \u escapes, so the text can stand inside a
// script element of a page ("</script>" in a value cannot end it); JSON readers see the same
// values.
std::string WriteForScript(const rapidjson::Value& value, bool code_page = true);

}  // namespace tavpages::json

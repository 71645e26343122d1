#pragma once
// Small helpers for the JSON of the DevTools protocol: building command parameters with
// RapidJSON's writer (values are always escaped by the writer, never spliced as text) and
// reading fields with defaults.
#include <rapidjson/fwd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tav::browser::devtools {

// Builds one JSON object: JsonObject().Add("url", u).Add("n", 3).Raw("list", "[1,2]").Text().
class JsonObject {
  public:
    JsonObject();
    ~JsonObject();
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) {
        return Add(key, std::string_view(value));
    }
    JsonObject& Add(std::string_view key, const std::string& value) {
        return Add(key, std::string_view(value));
    }
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& Add(std::string_view key, int value) {
        return Add(key, static_cast<int64_t>(value));
    }
    JsonObject& Add(std::string_view key, int64_t value);
    JsonObject& Add(std::string_view key, double value);
    // Inserts a value that is already JSON text (made by this writer or another JsonObject).
    JsonObject& Raw(std::string_view key, std::string_view json);
    // The finished text; the object cannot be added to afterwards.
    std::string Text();

  private:
    // The writer and its buffer, kept out of this header so that only cdp_json.cc compiles
    // RapidJSON's writer.
    struct Output;
    std::unique_ptr<Output> out_;
};

// The writer the DevTools messages are written with (rapidjson's default Writer over a
// StringBuffer, spelled out so that this header needs only rapidjson's forward declarations).
using CdpWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<char>,
                                    rapidjson::UTF8<char>, rapidjson::CrtAllocator, 0>;

// One {"name": ..., "value": ...} entry of a header list of the Fetch domain.
void WriteHeaderEntry(CdpWriter& w, std::string_view name, std::string_view value);

// A JSON string literal for the text (quotes and escapes included).
std::string JsonQuote(std::string_view text);
// A JSON value as text.
std::string JsonText(const rapidjson::Value& value);
// The text read as every JSON text from outside is (tavjson::Parse: no recursion, nesting
// bounded, lone surrogates as U+FFFD); the document tells whether it failed.
rapidjson::Document& ParseJson(rapidjson::Document& doc, std::string_view text);

// Field readers: the default when the field is missing or of another type.
std::string GetString(const rapidjson::Value& object, const char* key,
                      const std::string& fallback = "");
int64_t GetInt(const rapidjson::Value& object, const char* key, int64_t fallback = 0);
bool GetBool(const rapidjson::Value& object, const char* key, bool fallback = false);
// The member when it exists and is an object, else nullptr.
const rapidjson::Value* GetObject(const rapidjson::Value& object, const char* key);

std::string Base64Encode(std::string_view bytes);
// Invalid characters are skipped; padding is optional.
std::string Base64Decode(std::string_view text);

// The parameters of Browser.setWindowBounds: the window and its place and size on the screen.
std::string WindowBoundsParams(int64_t window_id, int left, int top, int width, int height);

}  // namespace tav::browser::devtools

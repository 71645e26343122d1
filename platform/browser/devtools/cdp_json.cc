/*
 * Turns values into the JSON and Base64 texts that DevTools commands carry, and reads fields back
 * out of parsed messages. A JsonObject writes straight through into one buffer: its constructor
 * opens the object, each addition appends a key and value, and Text closes it, so nothing can be
 * changed or reordered once added. The field readers check the type before they touch a value,
 * since RapidJSON asserts on a wrong one instead of reporting it. Apart from the JsonObject's
 * buffer no state is kept between calls.
 */
#include "platform/browser/devtools/cdp_json.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>

#include "common/json_text.h"

namespace tav::browser::devtools {

// The writer holds a reference to the buffer, so the buffer must stay declared before it.
struct JsonObject::Output {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    bool done = false;
};

JsonObject::JsonObject() : out_(std::make_unique<Output>()) { out_->writer.StartObject(); }

// Defined here because unique_ptr needs the complete Output to delete it, and the header only
// declares that type.
JsonObject::~JsonObject() = default;

// Sizes are passed along because a string_view need not end in a NUL. Keys are not compared:
// adding one twice writes it twice.
JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    out_->writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    out_->writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    out_->writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    out_->writer.Bool(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, int64_t value) {
    out_->writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    out_->writer.Int64(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
    out_->writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    out_->writer.Double(value);
    return *this;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    out_->writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    // The text is copied unparsed, so it must be one complete JSON value. The type given here
    // serves only the writer's own checks; an array or a number goes in just as well.
    out_->writer.RawValue(json.data(), json.size(), rapidjson::kObjectType);
    return *this;
}

std::string JsonObject::Text() {
    // The closing brace is written once, so a second call returns the same text.
    if (!out_->done) {
        out_->writer.EndObject();
        out_->done = true;
    }
    return std::string(out_->buffer.GetString(), out_->buffer.GetSize());
}

void WriteHeaderEntry(CdpWriter& w, std::string_view name, std::string_view value) {
    w.StartObject();
    w.Key("name");
    w.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    w.Key("value");
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    w.EndObject();
}

// A lone string is a whole document to the writer, so the result has its quotes and can be spliced
// into a larger text, as CdpConnection::Send does with the method and session id.
std::string JsonQuote(std::string_view text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string JsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

rapidjson::Document& ParseJson(rapidjson::Document& doc, std::string_view text) {
    return tavjson::ParseKeepingZeros(doc, text.data(), text.size());
}

std::string GetString(const rapidjson::Value& object, const char* key,
                      const std::string& fallback) {
    if (!object.IsObject()) return fallback;
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return fallback;
    // The explicit length keeps a string that contains an escaped NUL from being cut there.
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

int64_t GetInt(const rapidjson::Value& object, const char* key, int64_t fallback) {
    if (!object.IsObject()) return fallback;
    auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return fallback;
    if (it->value.IsInt64()) return it->value.GetInt64();
    // A number held as a double loses its fraction toward zero: 12.7 gives 12.
    if (it->value.IsNumber()) return static_cast<int64_t>(it->value.GetDouble());
    return fallback;
}

bool GetBool(const rapidjson::Value& object, const char* key, bool fallback) {
    if (!object.IsObject()) return fallback;
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsBool()) return fallback;
    return it->value.GetBool();
}

const rapidjson::Value* GetObject(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsObject()) return nullptr;
    // Points into the caller's document and is valid only while that lives unchanged, which is why
    // CdpMessage carries its document along.
    return &it->value;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(std::string_view bytes) {
    // Four characters for each begun group of three bytes, prefilled with the padding: 4 bytes
    // give (4 + 2) / 3 * 4 = 8.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    // Read as unsigned, or bytes from 0x80 up would be sign-extended and spoil the other bits of
    // the group.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3, o += 4) {
        const uint32_t n = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = kAlphabet[n & 63];
    }
    // One or two bytes are left. A single "M" (0x4D) yields the indexes 19 and 16, so "TQ", and
    // the two prefilled "=" stay.
    if (i < bytes.size()) {
        uint32_t n = uint32_t(in[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(in[i + 1]) << 8;
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        if (i + 1 < bytes.size()) o[2] = kAlphabet[(n >> 6) & 63];
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::array<int, 256> table;
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    // Only the lowest `bits` bits of acc are still to be written; older ones shift out of the
    // unsigned value harmlessly.
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = table[static_cast<unsigned char>(c)];
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // For "TQ==" the second character brings bits to 12: the top 8 give "M", and the 4 left
        // over are dropped at the end.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string WindowBoundsParams(int64_t window_id, int left, int top, int width, int height) {
    const std::string bounds = JsonObject()
                                   .Add("left", left)
                                   .Add("top", top)
                                   .Add("width", width)
                                   .Add("height", height)
                                   .Text();
    // Raw keeps the bounds a nested object; Add would write them as a quoted string.
    return JsonObject().Add("windowId", window_id).Raw("bounds", bounds).Text();
}

}  // namespace tav::browser::devtools

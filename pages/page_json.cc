#include "pages/page_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/string_util.h"

namespace tavpages::json {

namespace {

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

}  // namespace

std::string Text(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

bool HasText(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsString();
}

int32_t Int(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    if (!v) return 0;
    if (v->IsInt()) return v->GetInt();
    // 64-bit values keep their low 32 bits, as a 32-bit read of the number would.
    if (v->IsInt64()) return static_cast<int32_t>(v->GetInt64());
    if (v->IsUint64()) return static_cast<int32_t>(v->GetUint64());
    return 0;
}

double Number(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsNumber() ? v->GetDouble() : 0.0;
}

bool Bool(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsTrue();
}

const rapidjson::Value* Array(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsArray() ? v : nullptr;
}

const rapidjson::Value* Object(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsObject() ? v : nullptr;
}

namespace {

// A JSON string of text in the system code page (or of UTF-8 text). A double-byte character stays
// whole: its second byte may be 0x5C, which is part of the character and no backslash (escaping it
// would leave a lone backslash in the page, which reads the text in the code page). Quote,
// backslash and control characters are escaped; for a script also "<", ">" and "&". All of
// these are below 0x40, so none of them can be the second byte of a character.
std::string Quoted(const char* text, rapidjson::SizeType length, bool script, bool code_page) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string escaped =
        StringUtil::EscapeDoubleQuotes(std::string(text, length), code_page);
    std::string out;
    out.reserve(escaped.size() + 2);
    out += '"';
    for (char c : escaped) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (b < 0x20) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else if (script && c == '<') {
            out += "\\u003c";
        } else if (script && c == '>') {
            out += "\\u003e";
        } else if (script && c == '&') {
            out += "\\u0026";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// rapidjson's writer for everything but texts (names too), which go through Quoted.
class CodePageWriter {
  public:
    CodePageWriter(rapidjson::StringBuffer& buffer, bool script, bool code_page)
        : writer_(buffer), script_(script), code_page_(code_page) {}
    bool Null() { return writer_.Null(); }
    bool Bool(bool b) { return writer_.Bool(b); }
    bool Int(int i) { return writer_.Int(i); }
    bool Uint(unsigned u) { return writer_.Uint(u); }
    bool Int64(int64_t i) { return writer_.Int64(i); }
    bool Uint64(uint64_t u) { return writer_.Uint64(u); }
    bool Double(double d) { return writer_.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
        return writer_.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string quoted = Quoted(text, length, script_, code_page_);
        return writer_.RawValue(quoted.data(), quoted.size(), rapidjson::kStringType);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return String(text, length, copy);
    }
    bool StartObject() { return writer_.StartObject(); }
    bool EndObject(rapidjson::SizeType count) { return writer_.EndObject(count); }
    bool StartArray() { return writer_.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return writer_.EndArray(count); }

  private:
    rapidjson::Writer<rapidjson::StringBuffer> writer_;
    bool script_;
    bool code_page_;
};

std::string WriteText(const rapidjson::Value& value, bool script, bool code_page) {
    rapidjson::StringBuffer buffer;
    CodePageWriter writer(buffer, script, code_page);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::string Write(const rapidjson::Value& value, bool code_page) {
    return WriteText(value, false, code_page);
}

std::string WriteForScript(const rapidjson::Value& value, bool code_page) {
    return WriteText(value, true, code_page);
}

}  // namespace tavpages::json

#include "pages/page_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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

std::string Write(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string WriteForScript(const rapidjson::Value& value) {
    const std::string text = Write(value);
    // These bytes occur only inside strings, and never as the second byte of a double-byte
    // character of the code page, so each one can be replaced on its own.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace tavpages::json

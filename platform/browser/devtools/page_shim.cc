/*
 * Builds the script that is put into pages and converts values between the page's JSON and
 * ScriptValue trees. ValueFromPage reads what the page sent, WriteValue produces the text for the
 * way back, and both know the same tagged objects for what JSON cannot express. A function of the
 * page comes in as a number; when native code calls it, PageFunctionBody turns the arguments into
 * JSON and hands them on with that number. The other helpers draw random names, pick the marks out
 * of a call's text and list the function paths and callback roles for the page script.
 */
#include "platform/browser/devtools/page_shim.h"

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/page_scripts.h"
#include "platform/browser/devtools/renderer_channel.h"

namespace tav::browser::devtools {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
// The member name that sets a tagged object apart from plain data, shared by both directions and
// by the page script; changing it here alone would break the exchange.
constexpr char kTag[] = "\x01";

// Writes exactly one JSON value on every path, a missing pointer included, because the caller may
// already have written the key it belongs to. The outermost value has depth 0, so depth 64 is
// still written and depth 65 becomes null, which also bounds the recursion.
void WriteValue(const ScriptValuePtr& value, Writer& w, int depth) {
    if (!value || depth > kMaxValueDepth) {
        w.Null();
        return;
    }
    switch (value->GetType()) {
        case ScriptValue::Type::kUndefined:
            // JSON has no undefined; the tag keeps it distinct from null, which is written as
            // itself.
            w.StartObject();
            w.Key(kTag);
            w.String("u");
            w.EndObject();
            return;
        case ScriptValue::Type::kNull:
            w.Null();
            return;
        case ScriptValue::Type::kBool:
            w.Bool(value->GetBool());
            return;
        case ScriptValue::Type::kInt:
            w.Int(value->GetInt());
            return;
        case ScriptValue::Type::kDouble: {
            double d = value->GetDouble();
            // JSON has no NaN or infinity, and the writer refuses them without writing a value,
            // which would leave a key or an array place broken. Null takes their place, as in
            // JSON.stringify.
            if (std::isfinite(d)) {
                w.Double(d);
            } else {
                w.Null();
            }
            return;
        }
        case ScriptValue::Type::kString: {
            std::string s = value->GetString();
            // The explicit length keeps strings with embedded NUL characters whole.
            w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
            return;
        }
        case ScriptValue::Type::kArray:
            w.StartArray();
            for (int i = 0; i < value->GetArrayLength(); ++i)
                WriteValue(value->GetValue(i), w, depth + 1);
            w.EndArray();
            return;
        case ScriptValue::Type::kObject:
            w.StartObject();
            for (const std::string& key : value->GetKeys()) {
                w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
                WriteValue(value->GetValue(key), w, depth + 1);
            }
            w.EndObject();
            return;
        case ScriptValue::Type::kFunction:
            w.StartObject();
            w.Key(kTag);
            w.String("u");
            w.EndObject();
            return;
    }
}

// Only letters, digits and '_' make a name; anything else leaves the script without a binding.
std::string PlainName(const std::string& name) {
    // One bad character rejects the whole name rather than being dropped from it. The cast is
    // needed because isalnum is undefined for negative char values.
    bool plain = !name.empty();
    for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    return plain ? name : std::string();
}

}  // namespace

// The arguments are matched by position, so their order must follow the parameters of the embedded
// function. The frame limit goes in as a plain decimal number, the names as quoted strings.
std::string PageShimSource(const std::string& binding_name, const std::string& deliver_mark) {
    return ScriptCall(page_scripts::kPageShim,
                      {JsonQuote(PlainName(binding_name)), JsonQuote(PlainName(deliver_mark)),
                       std::to_string(kMaxChannelFrame)});
}

// 16 random bytes become 32 hex digits after the prefix, 38 characters in all, and each of them
// passes PlainName.
std::string NewBindingName() {
    unsigned char bytes[16] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    // A file that did not open and a read that came up short both end here, and all 16 bytes are
    // then drawn again.
    if (!random) {
        // No /dev/urandom: the library's random device instead.
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name = "__tav_";
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3f adds "3f".
        name.push_back(kHex[b >> 4]);
        name.push_back(kHex[b & 15]);
    }
    return name;
}

// The 6 is the length of "__tav_", so the two must change together. The digits come from a fresh
// draw, not from the binding name in use.
std::string NewDeliverMark() { return "_d" + NewBindingName().substr(6); }

namespace {

// Keeps the top level's "nonce" (a string) and "seq" (an integer) of one object and nothing
// else, and stops reading once it has both (the page script writes them first).
struct CallMarkReader : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CallMarkReader> {
    // 0 outside the text's outermost value, 1 directly inside it; only members seen at 1 can be
    // marks.
    int depth = 0;
    std::string key;  // the top level's member being read
    std::string nonce;
    int64_t seq = 0;
    // Kept apart from the values, since an empty nonce and a seq of 0 count as read.
    bool has_nonce = false, has_seq = false;

    // Receives the events not handled below, such as null, booleans and doubles, and passes over
    // them. A seq of 1.5 is a double and so never counts.
    bool Default() { return true; }
    bool StartObject() { return Open(); }
    bool StartArray() { return Open(); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        // Names at deeper levels are ignored, so a "seq" inside the call's arguments cannot be
        // taken for the call's own.
        if (depth == 1) key.assign(text, length);
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (depth == 1 && key == "nonce") {
            nonce.assign(text, length);
            has_nonce = true;
        }
        // Both read: the rest of the text is not needed.
        return !(has_nonce && has_seq);
    }
    bool Int(int value) { return Integer(value); }
    bool Uint(unsigned value) { return Integer(value); }
    bool Int64(int64_t value) { return Integer(value); }
    // A number above INT64_MAX ends the reading, at whatever depth it stands, instead of wrapping
    // to a negative one.
    bool Uint64(uint64_t value) {
        return value <= static_cast<uint64_t>(INT64_MAX) && Integer(static_cast<int64_t>(value));
    }

  private:
    bool Open() {
        ++depth;
        key.clear();
        return true;
    }
    bool Close() {
        --depth;
        key.clear();
        return true;
    }
    // The reader reports an integer by its sign and size, 7 as Uint and -7 as Int, so all four
    // events meet here. Returning false stops the parser: in {"nonce":"n","seq":7,"args":[...]}
    // the arguments are never scanned.
    bool Integer(int64_t value) {
        if (depth == 1 && key == "seq") {
            seq = value;
            has_seq = true;
        }
        return !(has_nonce && has_seq);
    }
};

}  // namespace

bool ReadAsyncCallMark(const std::string& body, std::string* nonce, int64_t* seq) {
    CallMarkReader marks;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(body.c_str());
    // Iterative: the text is the page's, and its nesting is not bounded here.
    reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(stream, marks);
    // The parser's own result does not help, because a handler that stops it early is reported as
    // an error too. The flags decide, so text that is malformed after both marks still succeeds.
    // On false the outputs stay untouched.
    if (!marks.has_nonce || !marks.has_seq) return false;
    *nonce = marks.nonce;
    *seq = marks.seq;
    return true;
}

ScriptValuePtr PageFunctionBody::Call(const ScriptValuePtr&, const ScriptValueList& args,
                                      std::string&) {
    // The arguments become text right here, so later changes to them do not reach the page.
    // Without a deliver function the call is dropped silently.
    if (deliver_) deliver_(id_, ValueListToPageJson(args));
    return ScriptValue::CreateUndefined();
}

// Rebuilds a parsed JSON value as a ScriptValue. Malformed tags do not fail the conversion but
// become undefined, and the callbacks run during the walk, in the order the tagged objects appear.
ScriptValuePtr ValueFromPage(const rapidjson::Value& value,
                             const std::function<ScriptValuePtr(int64_t id)>& make_function,
                             int depth,
                             const std::function<ScriptValuePtr(int64_t seq)>& resolve_result) {
    if (depth > kMaxValueDepth || value.IsNull()) return ScriptValue::CreateNull();
    if (value.IsBool()) return ScriptValue::CreateBool(value.GetBool());
    // Must come before the general number test, which integers pass too. 3000000000 does not fit
    // an int and becomes a double.
    if (value.IsInt()) return ScriptValue::CreateInt(value.GetInt());
    if (value.IsNumber()) return ScriptValue::CreateDouble(value.GetDouble());
    if (value.IsString())
        return ScriptValue::CreateString(std::string(value.GetString(), value.GetStringLength()));
    if (value.IsArray()) {
        auto array = ScriptValue::CreateArray(static_cast<int>(value.Size()));
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
            array->SetValue(static_cast<int>(i),
                            ValueFromPage(value[i], make_function, depth + 1, resolve_result));
        return array;
    }
    // Only objects are left at this point, as FindMember requires. If the tag's value is not a
    // string, the object is copied below like any other.
    auto tag = value.FindMember(kTag);
    if (tag != value.MemberEnd() && tag->value.IsString()) {
        std::string kind = tag->value.GetString();
        if (kind == "f") {
            auto id = value.FindMember("id");
            if (id != value.MemberEnd() && id->value.IsInt64() && make_function)
                return make_function(id->value.GetInt64());
            return ScriptValue::CreateUndefined();
        }
        if (kind == "r") {
            auto seq = value.FindMember("seq");
            ScriptValuePtr result;
            if (seq != value.MemberEnd() && seq->value.IsInt64() && resolve_result)
                result = resolve_result(seq->value.GetInt64());
            // An empty pointer from resolve_result becomes undefined as well, so the caller never
            // gets a null pointer for a result.
            return result ? result : ScriptValue::CreateUndefined();
        }
        // Covers "u" and any kind not known here; the tag itself does not show up as a member.
        return ScriptValue::CreateUndefined();
    }
    auto object = ScriptValue::CreateObject();
    for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
        object->SetValue(std::string(it->name.GetString(), it->name.GetStringLength()),
                         ValueFromPage(it->value, make_function, depth + 1, resolve_result));
    return object;
}

std::string ValueToPageJson(const ScriptValuePtr& value) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    WriteValue(value, w, 0);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string ValueListToPageJson(const ScriptValueList& values) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartArray();
    // Starts at 1 because the list is itself the outer array; its elements are cut off at the same
    // depth as those of an array passed to ValueToPageJson.
    for (const ScriptValuePtr& v : values) WriteValue(v, w, 1);
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {

// These texts are what the page script compares against, so they must match it exactly. An empty
// text means no role and makes PageCallbacksJson skip the function.
const char* RoleName(ScriptCallbackRole role) {
    switch (role) {
        case ScriptCallbackRole::kNone:
            return "";
        case ScriptCallbackRole::kSendMessage:
            return "sendMessage";
        case ScriptCallbackRole::kSetMessageCallback:
            return "setMessageCallback";
        case ScriptCallbackRole::kRemoveMessageCallback:
            return "removeMessageCallback";
        case ScriptCallbackRole::kDownload:
            return "download";
        case ScriptCallbackRole::kUpload:
            return "upload";
        case ScriptCallbackRole::kRecording:
            return "recording";
        case ScriptCallbackRole::kRemoveDownloadCallback:
            return "removeDownloadCallback";
        case ScriptCallbackRole::kRemoveAllDownloadCallbacks:
            return "removeAllDownloadCallbacks";
    }
    return "";
}

}  // namespace

std::string PageCallbacksJson(const std::vector<ScriptExtension>& extensions,
                              const std::string& url) {
    JsonObject callbacks;
    bool any = false;
    for (const ScriptExtension& extension : extensions) {
        // The address decides for the extension as a whole: without an allowed prefix none of its
        // functions is listed.
        if (!UrlHasAllowedPrefix(url, extension.allowed_url_prefixes)) continue;
        for (const ScriptFunctionDecl& decl : extension.functions) {
            const std::string role = RoleName(decl.callback);
            if (role.empty()) continue;
            // Raw, because the value is already JSON text; adding it as a string would quote it.
            // For an object "app" with a function "upload" the key is "app.upload".
            callbacks.Raw(extension.object_name + "." + decl.name,
                          JsonObject()
                              .Add("role", role)
                              .Add("at", static_cast<int64_t>(decl.callback_param))
                              .Text());
            any = true;
        }
    }
    return any ? callbacks.Text() : std::string();
}

// Looks at exactly two levels: "f" and "app.f" are found, "app.sub.f" is not. Arrays are not
// searched, nor are members attached to a function. Missing values are skipped, and a missing
// global gives an empty list.
std::vector<std::string> NativeFunctionPaths(const ScriptValuePtr& global) {
    std::vector<std::string> paths;
    if (!global) return paths;
    for (const std::string& key : global->GetKeys()) {
        ScriptValuePtr v = global->GetValue(key);
        if (!v) continue;
        if (v->IsFunction()) {
            paths.push_back(key);
        } else if (v->IsObject() && !v->IsArray()) {
            for (const std::string& inner : v->GetKeys()) {
                ScriptValuePtr f = v->GetValue(inner);
                if (f && f->IsFunction()) paths.push_back(key + "." + inner);
            }
        }
    }
    return paths;
}

}  // namespace tav::browser::devtools

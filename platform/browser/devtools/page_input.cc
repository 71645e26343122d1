/*
 * Turns the JSON body of an input report into a PageInput and writes the short JSON answers to it.
 * ParsePageInput checks the size, the syntax and then the fields of the one kind the report names;
 * it fills the result only once they have all passed, so the caller gets a complete report or kind
 * kNone. NewTabGrant holds one address with a deadline and is used up by its first match.
 */
#include "platform/browser/devtools/page_input.h"

#include <rapidjson/document.h>

#include "platform/browser/devtools/cdp_json.h"

namespace tav::browser::devtools {

namespace {

// Reports are a few fields (and a link's address); anything longer is not one.
constexpr std::size_t kMaxReportBytes = 1024;
// Also limits the decoded address by itself; added to kMaxReportBytes it lets a tab body have up
// to 5120 bytes.
constexpr std::size_t kMaxUrlBytes = 4096;
constexpr int kMaxCoordinate = 1 << 20;

// An absent field counts as false and succeeds; only a present value of another type fails. A key
// report without "ctrl" is therefore valid.
bool ReadBool(const rapidjson::Value& object, const char* name, bool* out) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) {
        *out = false;
        return true;
    }
    if (!it->value.IsBool()) return false;
    *out = it->value.GetBool();
    return true;
}

// Unlike ReadBool, an absent field fails. Both bounds are allowed, 65.0 is refused because it is
// no integer, and *out keeps its value on failure.
bool ReadInt(const rapidjson::Value& object, const char* name, int low, int high, int* out) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsInt()) return false;
    const int value = it->value.GetInt();
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

bool ReadKeyType(const rapidjson::Value& object, KeyEventInfo::Type* type) {
    auto it = object.FindMember("type");
    if (it == object.MemberEnd() || !it->value.IsString()) return false;
    const std::string text = it->value.GetString();
    if (text == "down")
        *type = KeyEventInfo::Type::kDown;
    else if (text == "up")
        *type = KeyEventInfo::Type::kUp;
    else if (text == "char")
        *type = KeyEventInfo::Type::kChar;
    else if (text == "rawdown")
        *type = KeyEventInfo::Type::kRawDown;
    else
        return false;
    return true;
}

}  // namespace

PageInput ParsePageInput(const std::string& body) {
    PageInput input;
    if (body.size() > kMaxReportBytes + kMaxUrlBytes) return input;
    rapidjson::Document document;
    ParseJson(document, body);
    if (document.HasParseError() || !document.IsObject()) return input;
    auto op = document.FindMember("op");
    if (op == document.MemberEnd() || !op->value.IsString()) return input;
    const std::string kind = op->value.GetString();
    // The tighter limit has to wait until the kind is known: a body of 3000 bytes goes on only as
    // a tab.
    if (kind != "tab" && body.size() > kMaxReportBytes) return input;
    if (kind == "key") {
        // Filled apart from the result, since a later field may fail after earlier ones were
        // stored.
        KeyEventInfo key;
        if (!ReadKeyType(document, &key.type) || !ReadInt(document, "key", 0, 255, &key.key_code) ||
            !ReadBool(document, "ctrl", &key.ctrl) || !ReadBool(document, "shift", &key.shift) ||
            !ReadBool(document, "alt", &key.alt) ||
            !ReadBool(document, "editable", &key.focus_on_editable))
            return input;
        input.kind = PageInput::Kind::kKey;
        input.key = key;
    } else if (kind == "menu") {
        ContextMenuInfo menu;
        if (!ReadInt(document, "flags", 0, 63, &menu.type_flags) ||
            !ReadInt(document, "x", -kMaxCoordinate, kMaxCoordinate, &menu.x) ||
            !ReadInt(document, "y", -kMaxCoordinate, kMaxCoordinate, &menu.y))
            return input;
        input.kind = PageInput::Kind::kMenu;
        input.menu = menu;
    } else if (kind == "tab") {
        auto url = document.FindMember("url");
        int disposition = 0;
        if (url == document.MemberEnd() || !url->value.IsString() ||
            !ReadInt(document, "disposition", 4, 7, &disposition) || disposition == 6)
            return input;
        // Built with its length, so an embedded NUL stays in the text and is refused below instead
        // of cutting it short.
        const std::string text(url->value.GetString(), url->value.GetStringLength());
        if (text.empty() || text.size() > kMaxUrlBytes ||
            (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0))
            return input;
        // Unsigned, because bytes of 0x80 and above could be negative as plain char and would then
        // count as control characters.
        for (unsigned char c : text)
            if (c <= 0x20 || c == 0x7f) return input;
        input.kind = PageInput::Kind::kTab;
        input.url = text;
        input.disposition = disposition;
    }
    return input;
}

std::string KeyAnswerJson(bool consume) {
    return consume ? R"({"consume":true})" : R"({"consume":false})";
}

std::string MenuAnswerJson(bool show) { return show ? R"({"show":true})" : R"({"show":false})"; }

std::string TabAnswerJson(bool open) { return open ? R"({"open":true})" : R"({"open":false})"; }

std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// A refused request leaves the grant in place for a later one. Only the request's fragment is
// removed, so url must already be stored without its own.
bool NewTabGrant::Take(const std::string& request_url, std::chrono::steady_clock::time_point now) {
    if (url.empty() || now > until || WithoutFragment(request_url) != url) return false;
    url.clear();
    return true;
}

}  // namespace tav::browser::devtools

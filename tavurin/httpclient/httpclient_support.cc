// Shared pieces of the request classes.
#include "tavurin/httpclient/httpclient_support.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <locale>
#include <mutex>
#include <sstream>

#include "common/device_code.h"
#include "common/json_text.h"
#include "common/server_exchange.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_host.h"

namespace httpclient {

// The separator goes in front of a pair once the text holds something: a=1 and then b=2 give
// "a=1&b=2". The name is not escaped, so it has to be plain protocol text.
FormText& FormText::add(std::string_view name, std::string_view value) {
    if (!text_.empty()) text_ += '&';
    text_.append(name);
    text_ += '=';
    text_ += StringUtil::UrlEscape(value, StringUtil::kUrlFormValue);
    return *this;
}

FormText& FormText::add(std::string_view name, int64_t value) {
    return add(name, std::string_view(std::to_string(value)));
}

// Adds neither "&" nor escapes, so text that follows a pair brings its own "&" and values already
// escaped. A later add() puts its separator as usual.
FormText& FormText::raw(std::string_view text) {
    text_.append(text);
    return *this;
}

// Without a host the token, version and uuid stay empty, and the sign is still computed over them.
Signature CurrentSignature(const std::string& timestamp) {
    Signature s;
    HttpClientHost* host = HttpClientHost::Get();
    if (host) {
        s.token = host->GetTavAccessToken();
        s.version = host->GetClientVersion();
        s.uuid = host->GetLoginUuid();
    }
    s.machineId = DeviceCode::GetMachineId();
    s.timestamp = timestamp;
    // The sign covers token, version, timestamp and uuid, so these four are filled in first.
    // Changing one of them afterwards leaves a sign that no longer belongs to the values sent.
    s.sign = tav::RequestSign(s.token, s.version, s.timestamp, s.uuid);
    return s;
}

std::string UniqueTimeStamp() {
    HttpClientHost* host = HttpClientHost::Get();
    return host ? host->NewUniqueTimeStamp() : std::string();
}

std::string CurrentTimeText() {
    HttpClientHost* host = HttpClientHost::Get();
    return host ? host->GetCurTimeString() : std::string();
}

// Returns the form so that a caller can go on after this block, as
// httpclient_submitTaskResult::getUrl does with the sign.
FormText& AddDeviceAndStamp(FormText& form, const Signature& s) {
    return form.add("machineId", s.machineId)
        .add("terminalType", "3")
        .add("terminalVersion", s.version)
        .add("timestamp", s.timestamp)
        .add("uuid", s.uuid);
}

void AddQueryOrder(FormText& form, const Signature& s) {
    AddDeviceAndStamp(form.add("tavAccessToken", s.token), s).add("sign", s.sign);
}

void AddSignFirstOrder(FormText& form, const Signature& s) {
    AddDeviceAndStamp(form.add("sign", s.sign).add("tavAccessToken", s.token), s);
}

// FindMember requires an object, so the type test comes first and a reply of another shape ends in
// null. The pointer leads into the document and holds only while that document lives unchanged.
const JsonValue* Member(const JsonValue& value, const char* name) {
    if (!value.IsObject()) return nullptr;
    auto it = value.FindMember(name);
    return it == value.MemberEnd() ? nullptr : &it->value;
}

// Takes the length from the value, so a string with a NUL inside is not cut short.
std::string GetString(const JsonValue& object, const char* name, const std::string& fallback) {
    const JsonValue* v = Member(object, name);
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : fallback;
}

int64_t GetInt64(const JsonValue& object, const char* name, int64_t fallback) {
    const JsonValue* v = Member(object, name);
    return v && v->IsInt64() ? v->GetInt64() : fallback;
}

// Only an integer that fits an int counts: 12 is read, while "12" in quotes, 12.5 and 3000000000
// give the fallback.
int GetInt(const JsonValue& object, const char* name, int fallback) {
    const JsonValue* v = Member(object, name);
    return v && v->IsInt() ? v->GetInt() : fallback;
}

// Accepts integers as well as fractions, so 90 and 90.5 are both read.
double GetNumber(const JsonValue& object, const char* name, double fallback) {
    const JsonValue* v = Member(object, name);
    return v && v->IsNumber() ? v->GetDouble() : fallback;
}

bool GetBool(const JsonValue& object, const char* name, bool fallback) {
    const JsonValue* v = Member(object, name);
    return v && v->IsBool() ? v->GetBool() : fallback;
}

const JsonValue* DataMember(const rapidjson::Document& doc, const char* name) {
    const JsonValue* data = Member(doc, "data");
    return data ? Member(*data, name) : nullptr;
}

namespace {

// The cast matters where char is signed: byte 0xE6 would otherwise be negative, compare below 0x80
// and pass for ASCII.
bool IsAscii(const char* text, rapidjson::SizeType length) {
    for (rapidjson::SizeType i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

using Converter = std::string (*)(const std::string&);

void ConvertString(JsonValue& value, rapidjson::Document::AllocatorType& allocator,
                   Converter convert) {
    // ASCII text reads the same in UTF-8 and in the system code page, so it is left alone without
    // a new allocation.
    if (IsAscii(value.GetString(), value.GetStringLength())) return;
    const std::string text = convert(std::string(value.GetString(), value.GetStringLength()));
    // With the allocator the value gets its own copy, needed because `text` ends with this call.
    // It has to be the allocator of the document that owns the value.
    value.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// Walks the tree depth first and changes strings in place; numbers, booleans and nulls fall
// through untouched.
void ConvertStrings(JsonValue& value, rapidjson::Document::AllocatorType& allocator,
                    Converter convert) {
    if (value.IsString()) {
        ConvertString(value, allocator, convert);
    } else if (value.IsArray()) {
        for (JsonValue& item : value.GetArray()) ConvertStrings(item, allocator, convert);
    } else if (value.IsObject()) {
        for (auto& member : value.GetObject()) {
            // After this a key with non-ASCII characters is found only by its converted spelling;
            // the ASCII names used for lookups stay as they were.
            ConvertString(member.name, allocator, convert);
            ConvertStrings(member.value, allocator, convert);
        }
    }
}

}  // namespace

void ConvertStringsToAnsi(JsonValue& value, rapidjson::Document::AllocatorType& allocator) {
    ConvertStrings(value, allocator, &StringUtil::Utf8ToAnsi);
}

std::string WriteJson(const JsonValue& value) {
    rapidjson::Document utf8;
    // The conversion rewrites strings in place, so it works on a copy and leaves the caller's
    // value as it was.
    utf8.CopyFrom(value, utf8.GetAllocator());
    ConvertStrings(utf8, utf8.GetAllocator(), &StringUtil::AnsiToUtf8);
    return StringUtil::Utf8ToAnsi(tavjson::Write(utf8));
}

namespace {

// The charset parameter of a Content-Type value, in lower case; "" when it has none.
std::string CharsetOf(std::string_view contentType) {
    std::string lower;
    for (char c : contentType)
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    // Looks only behind semicolons, which skips the media type. For text/html; charset="GBK" the
    // first semicolon leads to "charset", the search then passes "=" and the quote, and stops at
    // the closing quote: "gbk". A parameter of another name sends the loop on to the next
    // semicolon.
    for (std::size_t at = lower.find(';'); at != std::string::npos; at = lower.find(';', at + 1)) {
        std::size_t start = lower.find_first_not_of(" \t", at + 1);
        if (start == std::string::npos || lower.compare(start, 7, "charset") != 0) continue;
        start = lower.find_first_not_of(" \t", start + 7);
        // The "=" has to follow the name, blanks aside, so a longer name that only begins with
        // "charset" is passed over.
        if (start == std::string::npos || lower[start] != '=') continue;
        start = lower.find_first_not_of(" \t\"'", start + 1);
        if (start == std::string::npos) return "";
        const std::size_t end = lower.find_first_of(" \t\"';", start);
        return lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return "";
}

}  // namespace

std::string ReplyBodyAsUtf8(const std::string& body, std::string_view contentType) {
    // The label is asked before the bytes, because a short GBK text can happen to be well-formed
    // UTF-8 and would then be taken unconverted.
    const std::string charset = CharsetOf(contentType);
    // GB18030 holds GBK and GB2312: it reads every text labelled with either.
    if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "cp936" ||
        charset == "x-gbk")
        return StringUtil::CharsetToUtf8(body, "GB18030");
    if (StringUtil::IsUtf8(body)) return body;
    return StringUtil::CharsetToUtf8(body, StringUtil::CodePage());
}

// The parse state is tested before any member is read, so a broken reply counts as a failed check.
// The code has to be an integer: "200" in quotes does not match 200.
bool IsCode(const rapidjson::Document& doc, int code) {
    if (doc.HasParseError() || !doc.IsObject()) return false;
    const JsonValue* v = Member(doc, "code");
    return v && v->IsInt() && v->GetInt() == code;
}

bool IsDataResultTrue(const rapidjson::Document& doc) {
    if (!IsCode(doc, 200)) return false;
    const JsonValue* data = Member(doc, "data");
    if (!data || !data->IsObject()) return false;
    const JsonValue* result = Member(*data, "result");
    return result && result->IsBool() && result->GetBool();
}

bool IsSuccessTrue(const rapidjson::Document& doc) {
    if (doc.HasParseError() || !doc.IsObject()) return false;
    const JsonValue* v = Member(doc, "success");
    return v && v->IsBool() && v->GetBool();
}

bool IsResultTrue(const rapidjson::Document& doc) {
    if (doc.HasParseError() || !doc.IsObject()) return false;
    const JsonValue* v = Member(doc, "result");
    return v && v->IsBool() && v->GetBool();
}

// The -1 keeps a reply without a page count apart from one that reports 0 pages.
int TotalPageOf(const rapidjson::Document& doc) {
    const JsonValue* total = DataMember(doc, "totalPage");
    return total && total->IsInt() ? total->GetInt() : -1;
}

// The id is written as a string, and the writer escapes quotes and backslashes in the answer.
// Question 42 with answer A gives {"questionId":"42","userAnswer":"A"}.
std::string AnswerEntry(int64_t questionId, const std::string& answer) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("questionId");
    writer.String(std::to_string(questionId));
    writer.Key("userAnswer");
    writer.String(answer);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string StreamNumber(double value) {
    std::ostringstream out;
    // The classic locale keeps the decimal point and leaves out digit grouping whatever the
    // program's locale is: 87.50 becomes "87.5" and 100.0 becomes "100". From a million on, six
    // digits switch to exponent form, so 1234567 becomes "1.23457e+06".
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

}  // namespace httpclient

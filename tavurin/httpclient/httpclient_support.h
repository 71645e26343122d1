#pragma once
// Shared pieces of the request classes: parameter texts with escaped values, the common signed
// parameters, typed reads of JSON replies, the three reply checks and number formats.
#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace httpclient {

// ---- Parameter texts ---------------------------------------------------------------------

// "name=value" pairs joined by "&", each value escaped as a form value
// (StringUtil::kUrlFormValue).
class FormText {
  public:
    FormText& add(std::string_view name, std::string_view value);
    FormText& add(std::string_view name, int64_t value);
    FormText& add(std::string_view name, int value) {
        return add(name, static_cast<int64_t>(value));
    }
    // Appends the text as it is (fixed protocol text).
    FormText& raw(std::string_view text);
    const std::string& str() const { return text_; }

  private:
    std::string text_;
};

// ---- Common signed parameters ------------------------------------------------------------

struct Signature {
    std::string token;      // tavAccessToken
    std::string machineId;  // machineId
    std::string version;    // terminalVersion
    std::string timestamp;  // timestamp
    std::string uuid;       // uuid
    std::string sign;       // tav::RequestSign of the five
};

// The seven values of the current session (the host's token and login uuid) with `timestamp`.
Signature CurrentSignature(const std::string& timestamp);
// A fresh request time stamp: the host's current time, made unique within the process.
std::string UniqueTimeStamp();
// The current time text without the uniqueness step.
std::string CurrentTimeText();

// machineId, terminalType, terminalVersion, timestamp, uuid: the signed values after the
// token, in the servers' order, with whatever a request puts between the token and them.
FormText& AddDeviceAndStamp(FormText& form, const Signature& s);
// tavAccessToken, machineId, terminalType, terminalVersion, timestamp, uuid, sign.
void AddQueryOrder(FormText& form, const Signature& s);
// sign, tavAccessToken, machineId, terminalType, terminalVersion, timestamp, uuid.
void AddSignFirstOrder(FormText& form, const Signature& s);

// ---- JSON replies ------------------------------------------------------------------------

using JsonValue = rapidjson::Value;

// The member of an object, or null when `value` is no object or lacks it.
const JsonValue* Member(const JsonValue& value, const char* name);
// Typed reads with a default for a missing member or another type.
std::string GetString(const JsonValue& object, const char* name, const std::string& fallback = "");
int64_t GetInt64(const JsonValue& object, const char* name, int64_t fallback = 0);
int GetInt(const JsonValue& object, const char* name, int fallback = 0);
double GetNumber(const JsonValue& object, const char* name, double fallback = 0.0);
bool GetBool(const JsonValue& object, const char* name, bool fallback = false);
// data.<name> of a reply object, null when missing.
const JsonValue* DataMember(const rapidjson::Document& doc, const char* name);
// Replies are parsed as the UTF-8 they arrive in and only then brought into the system code
// page, string by string (keys included): converting the whole text first would turn a GBK
// trail byte 0x5C (as in 淺 or 禱) into a backslash that breaks the JSON.
void ConvertStringsToAnsi(JsonValue& value, rapidjson::Document::AllocatorType& allocator);
// Compact JSON text, in the system code page, of a value whose strings are in the system code
// page. The text is written from the UTF-8 form, so no trail byte is taken for an escape.
std::string WriteJson(const JsonValue& value);

// The reply checks: the document is an object whose integer `code` equals `code`.
bool IsCode(const rapidjson::Document& doc, int code);
// code 200, `data` an object and `data.result` a boolean: its value.
bool IsDataResultTrue(const rapidjson::Document& doc);
// An object whose `success` is the boolean true.
bool IsSuccessTrue(const rapidjson::Document& doc);
// An object whose `result` is the boolean true.
bool IsResultTrue(const rapidjson::Document& doc);
// `data.totalPage` when it is an integer, else -1.
int TotalPageOf(const rapidjson::Document& doc);

// An answer entry {"questionId":"<id>","userAnswer":"<answer>"}, written by the JSON writer.
std::string AnswerEntry(int64_t questionId, const std::string& answer);

// ---- Reply texts -------------------------------------------------------------------------

// The body of a reply as the UTF-8 that every reply is read in. The servers answer in UTF-8,
// but some of their answers (error texts among them) come in GBK: a body whose Content-Type
// names a Chinese code page (charset GBK, GB2312, GB18030, CP936) is decoded from it; a body
// that is well-formed UTF-8 is taken as it is; any other is GBK sent without saying so (or
// under another label), and is decoded from the system code page.
std::string ReplyBodyAsUtf8(const std::string& body, std::string_view contentType);

// ---- Numbers -----------------------------------------------------------------------------

// As a stream writes a number by default: six significant digits, no trailing zeros.
std::string StreamNumber(double value);

}  // namespace httpclient

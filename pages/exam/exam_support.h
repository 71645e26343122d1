#pragma once
// Helpers shared by the exam, oral-test and test-paper pages: where a unit package lies and
// how the browser addresses its files, the readers of package JSON and server replies, the
// score texts and classes, and the escapes that keep query, server and package texts inert in
// the page (HTML text, attributes and script strings).
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

class TavRunner;

namespace tavexam {

using Alloc = rapidjson::Document::AllocatorType;

// Folder of a unit package: <program folder>unit_zip_dl/<type>/<id>/ (with the final "/").
std::string UnitFolder(const TavRunner& runner, int32_t unitType, int32_t unitId);
// The browser's relative address prefix of a package: "../unit_zip_dl/<type>/<id>/".
std::string PackagePrefix(int32_t unitType, int32_t unitId);
// The absolute address prefix of a package's media: "tavapp://webapps/unit_zip_dl/<type>/<id>/".
std::string MediaPrefix(int32_t unitType, int32_t unitId);

// A file name a package gives for one of its own files: relative, without ".." levels, and
// free of bytes that could leave an address or a quoted attribute (quotes, "<", ">", "\",
// control characters). Names that fail are treated like empty names.
bool IsPackageFileName(const std::string& name);
// prefix + name for a package file name, the empty text for an empty or unsafe name.
std::string PackageAddress(const std::string& prefix, const std::string& name);

// A query text handed on unchanged in meaning: query texts are still URL-encoded, so each
// byte that could end an HTML attribute, a script string or an element (quotes, "<", ">",
// "\", "`", blanks and control characters) is percent-encoded like the browser would have.
std::string QueryText(const std::string& text);
// A text for HTML element text or a quoted attribute: " & ' < > as entities.
std::string HtmlText(std::string text);
// A title for a double-quoted script string in the page: & < > as entities (no element can
// end inside the string) and a backslash before each double quote and backslash.
std::string ScriptTitleText(const std::string& text);
// Item texts written by the item authors, for HTML element text: as HtmlText, except that the
// plain formatting tags <b> <i> <u> <em> <strong> <sub> <sup> (no attributes; closed in order,
// left open ones closed at the end), <br> and character references ("&nbsp;", "&#39;") stay
// markup. Anything else that could carry script or attributes is shown as written.
std::string FormattedHtmlText(const std::string& text);

// Reads a JSON file of a package (UTF-8); false when it is missing, does not parse or is not
// an object.
bool LoadJsonObject(const std::string& path, rapidjson::Document& doc);
// Parses a server reply text (system code page) as UTF-8, so that a trail byte of a
// double-byte character can never be read as a quote or a backslash; texts are converted
// back when they are taken out (AnsiText). False when it is not an object.
bool ParseReply(const std::string& ansiReply, rapidjson::Document& doc);
// A member text converted from UTF-8 to the system code page ("" when not a string).
std::string AnsiText(const rapidjson::Value& object, const char* name);
// A JSON string value in the allocator.
rapidjson::Value Str(const std::string& text, Alloc& alloc);

// Score texts of the lists: exactly 0 or 100 print as "0" and "100", any other value "%.1f".
std::string ScoreText(double value);
// The colour class of a ratio in percent: 0..60 "fmt_red", above 60 to 80 "fmt_yellow",
// above 80 or negative "fmt_green"; no class ("") when there is no ratio (a zero full mark).
const char* ScoreClass(double ratio);

// School-stage code of a grade name (system code page): 6 senior, 5 junior, else 4.
int StageCode(const std::string& gradeAnsi);

// A version text read as a signed 64-bit integer (leading digits, 0 without).
int64_t VersionNumber(const std::string& text);
// The version rule of exam-paper packages: the folder exists, it holds data.json, and the
// catalogue's version is not greater than the file's text "version" (a file without one, or
// one that does not parse, is current).
bool PaperPackageCurrent(const std::string& folder, const std::string& catalogueVersion);

// Local time "%Y-%m-%d %H:%M:%S" of a time in milliseconds since 1970; empty when the moment
// cannot be converted.
std::string LocalTimeOfMillis(int64_t millis);

}  // namespace tavexam

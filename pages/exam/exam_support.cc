/*
 * Builds the paths and addresses of unit packages, turns outside texts into page text, and reads
 * package JSON and server replies. A file name taken from a package has to pass IsPackageFileName
 * before PackageAddress joins it to a prefix. JSON is parsed as UTF-8, and single texts are
 * converted to the system code page when AnsiText takes them out. FormattedHtmlText scans item
 * texts with the two readers of the unnamed namespace and passes what they do not accept through
 * HtmlText. No function keeps state between calls, so the code needs no order of calls.
 */
#include "pages/exam/exam_support.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

#include "common/file_util.h"
#include "common/html_escape.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace tavexam {

// Nothing is put between the program folder and "unit_zip_dl", so GetAppDir has to end with a
// separator. The result ends with one too, because callers append a bare file name such as
// "data.json".
std::string UnitFolder(const TavRunner& runner, int32_t unitType, int32_t unitId) {
    return runner.GetAppDir() + "unit_zip_dl/" + std::to_string(unitType) + "/" +
           std::to_string(unitId) + "/";
}

std::string PackagePrefix(int32_t unitType, int32_t unitId) {
    return "../unit_zip_dl/" + std::to_string(unitType) + "/" + std::to_string(unitId) + "/";
}

std::string MediaPrefix(int32_t unitType, int32_t unitId) {
    return "tavapp://webapps/unit_zip_dl/" + std::to_string(unitType) + "/" +
           std::to_string(unitId) + "/";
}

bool IsPackageFileName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
    // Read as unsigned char: as negative values, bytes from 0x80 up, as in Chinese names, would
    // fall below 0x20 and be refused.
    for (unsigned char c : name) {
        // Refusing the backslash here leaves "/" as the only level separator the check below has
        // to know.
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
            c == '`') {
            return false;
        }
    }
    // No level may be "..": the file stays inside the package folder.
    size_t start = 0;
    // Levels are compared whole: "a/../b" yields "a" and then "..", which is refused, while "a..b"
    // is one level and passes. After a final "/" the last round compares an empty level at start
    // == size, which is still a valid position.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::string PackageAddress(const std::string& prefix, const std::string& name) {
    return IsPackageFileName(name) ? prefix + name : std::string();
}

std::string QueryText(const std::string& text) {
    return StringUtil::UrlEscape(text, StringUtil::kUrlPageText);
}

std::string HtmlText(std::string text) { return tav::HtmlEscape(text); }

std::string ScriptTitleText(const std::string& text) {
    std::string out;
    // One pass over the source bytes, so the "&" of an entity just written is not escaped a second
    // time.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return StringUtil::EscapeDoubleQuotes(out, true);
}

namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a character reference at `at` ("&name;", "&#123;", "&#x1F;"), 0 when there is none.
size_t ReferenceLength(const std::string& text, size_t at) {
    size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const size_t digits = i;
        // At most 8 digits are read; a longer number stops the loop before its ";" and so counts
        // as plain text.
        while (
            i < text.size() && i - digits < 8 &&
            (IsAsciiDigit(text[i]) || (hex && std::isxdigit(static_cast<unsigned char>(text[i])))))
            ++i;
        if (i == digits) return 0;
    } else {
        const size_t name = i;
        while (i < text.size() && i - name < 32 &&
               (IsAsciiAlpha(text[i]) || (i > name && IsAsciiDigit(text[i]))))
            ++i;
        if (i == name) return 0;
    }
    // For "&nbsp;" at 0 the loop stops with i = 5 on the ";", and the length is 6. Without the ";"
    // there is no reference.
    return i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

// A plain formatting tag at `at`: its lower-case name, whether it closes, and its length.
struct PlainTag {
    std::string name;
    bool closing = false;
    size_t length = 0;
};

std::optional<PlainTag> ReadPlainTag(const std::string& text, size_t at) {
    static const char* const kNames[] = {"b", "i", "u", "em", "strong", "sub", "sup", "br"};
    PlainTag tag;
    size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    // The limit of 8 is above the longest known name, "strong". A longer word leaves a letter
    // where ">" must stand and is turned down below.
    while (i < text.size() && IsAsciiAlpha(text[i]) && tag.name.size() < 8)
        tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
    while (i < text.size() && text[i] == ' ') ++i;
    // The slash of "<br/>" and "<br />" is accepted for br alone; "<b/>" stays text.
    if (i < text.size() && text[i] == '/' && !tag.closing && tag.name == "br") ++i;
    if (i >= text.size() || text[i] != '>') return std::nullopt;
    for (const char* name : kNames)
        if (tag.name == name) {
            tag.length = i + 1 - at;
            return tag;
        }
    return std::nullopt;
}

}  // namespace

std::string FormattedHtmlText(const std::string& text) {
    std::string out;
    std::vector<std::string> open;
    // The loop header does not advance i, since an accepted reference or tag moves it by its whole
    // length and anything else by one byte.
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '&') {
            if (const size_t n = ReferenceLength(text, i)) {
                out.append(text, i, n);
                i += n;
                continue;
            }
        } else if (c == '<') {
            const auto tag = ReadPlainTag(text, i);
            bool taken = false;
            if (tag && tag->name == "br") {
                // "</br>" has no meaning as a closing tag, so it is not taken and shows as text.
                taken = !tag->closing;
                if (taken) out += "<br>";
            } else if (tag && !tag->closing) {
                taken = true;
                out += "<" + tag->name + ">";
                open.push_back(tag->name);
            } else if (tag && !open.empty() && open.back() == tag->name) {
                // A closing tag counts only for the element open last; a stray one is text.
                taken = true;
                out += "</" + tag->name + ">";
                open.pop_back();
            }
            if (taken) {
                i += tag->length;
                continue;
            }
        }
        // Just this byte becomes text and the scan resumes right after it, so a reference inside a
        // refused tag is still recognised.
        out += HtmlText(std::string(1, c));
        ++i;
    }
    // Closed from the innermost outwards: "<b>a<i>c" ends with "</i></b>", so formatting cannot
    // run on into the rest of the page.
    for (auto it = open.rbegin(); it != open.rend(); ++it) out += "</" + *it + ">";
    return out;
}

bool LoadJsonObject(const std::string& path, rapidjson::Document& doc) {
    std::string text;
    if (!FileUtil::ReadFileToString(path, text)) return false;
    tavjson::Parse(doc, text.c_str(), text.size());
    // A valid array or bare number is refused too, because callers look up members, which
    // rapidjson allows on objects only.
    return !doc.HasParseError() && doc.IsObject();
}

bool ParseReply(const std::string& ansiReply, rapidjson::Document& doc) {
    const std::string utf8 = StringUtil::AnsiToUtf8(ansiReply);
    tavjson::Parse(doc, utf8.c_str(), utf8.size());
    return !doc.HasParseError() && doc.IsObject();
}

std::string AnsiText(const rapidjson::Value& object, const char* name) {
    return StringUtil::Utf8ToAnsi(tavpages::json::Text(object, name));
}

rapidjson::Value Str(const std::string& text, Alloc& alloc) {
    // With the allocator given, rapidjson copies the bytes, so the value may outlive the text
    // passed in.
    return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), alloc);
}

std::string ScoreText(double value) {
    if (value == 0.0) return "0";
    if (value == 100.0) return "100";
    // Values near a limit keep their decimal: 85 prints "85.0" and 99.96 prints "100.0".
    return StringUtil::Format("%.1f", value);
}

const char* ScoreClass(double ratio) {
    // A zero full mark gives no ratio, and no grade.
    if (!std::isfinite(ratio)) return "";
    if (ratio >= 0.0 && ratio <= 60.0) return "fmt_red";
    if (ratio > 60.0 && ratio <= 80.0) return "fmt_yellow";
    return "fmt_green";
}

int StageCode(const std::string& gradeAnsi) {
    for (const char* senior : {"高一", "高二", "高三"}) {
        // The literals are UTF-8 and the grade name is in the system code page, so each literal is
        // converted before the comparison.
        if (gradeAnsi == StringUtil::Utf8ToAnsi(senior)) return 6;
    }
    for (const char* junior : {"七年级", "八年级", "九年级"}) {
        if (gradeAnsi == StringUtil::Utf8ToAnsi(junior)) return 5;
    }
    return 4;
}

int64_t VersionNumber(const std::string& text) { return StringUtil::ToInt64(text); }

bool PaperPackageCurrent(const std::string& folder, const std::string& catalogueVersion) {
    if (!FileUtil::IsDirectory(folder)) return false;
    const std::string dataJson = folder + "data.json";
    if (!FileUtil::FileExists(dataJson)) return false;
    rapidjson::Document doc;
    if (!LoadJsonObject(dataJson, doc) || !tavpages::json::HasText(doc, "version")) return true;
    // Compared as numbers, since as texts "9" would rank above "10". With 12 in the catalogue and
    // 10 in the file the package is out of date.
    return VersionNumber(catalogueVersion) <= VersionNumber(tavpages::json::Text(doc, "version"));
}

std::string LocalTimeOfMillis(int64_t millis) {
    std::tm tm{};
    // The division drops the milliseconds: 1999 becomes second 1.
    if (TimeUtil::LocalTime(tm, millis / 1000) != 0) return "";
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

}  // namespace tavexam

// Answer-sheet score requests: the page's list of answers becomes the upload document stored
// as the sendData of one result row. The documents are a fixed format of the server (key
// order, quoting, numbers written as text, a repeated key), so they are assembled by hand.
#include <rapidjson/document.h>

#include <climits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

#include "common/json_text.h"
#include "common/string_util.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// A page text made safe for the inside of a document string: double quotes become the
// typographic opening quote, then backslash, slash and & > < ' = are escaped.
std::string Prepared(const std::string& text) {
    // The quotes go first because a plain double quote left in the text would end the document
    // string it is pasted into. The replacement is a UTF-8 sequence, so the text must be UTF-8 as
    // well.
    return StringUtil::JsonEscapeNoQuote(StringUtil::Replace(text, "\"", "\xE2\x80\x9C", true));
}

// A missing member and one of another type both read as empty, so an id sent as the number 12
// gives "" and not "12". The length is passed on so that a text holding a NUL character is not cut
// short. The value must be a JSON object, since FindMember allows nothing else.
std::string Text(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : std::string();
}

// Integers and fractions both count as numbers, but a number sent as text does not: "5" in quotes
// reads as 0.
double Number(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : 0.0;
}

// Only an integer that fits 32 signed bits is taken. 3000000000 or 1.5 reads as 0, which for
// multiQuestion means a single question.
int Int(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

// The `answer` array of the parameters, every element an object; nullopt otherwise.
std::optional<rapidjson::Document> AnswerList(const QueryParams& p, const char* name) {
    // The parameters hand the array over as text, which is parsed again into a document of its
    // own. The caller thus owns the values and may read them for as long as it keeps the result.
    // An empty array is a valid list.
    std::string json;
    if (!p.GetArrayJson(name, json)) return std::nullopt;
    rapidjson::Document doc;
    tavjson::Parse(doc, json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsArray()) return std::nullopt;
    // The helpers above call FindMember on the elements without a check, so one element that is
    // not an object rejects the whole list here.
    for (const auto& item : doc.GetArray())
        if (!item.IsObject()) return std::nullopt;
    return doc;
}

// A text member that holds a decimal integer of 32 bits.
std::optional<int32_t> DecimalText(const QueryParams& p, const char* name) {
    // The range is checked on the wider value before the cast: "2147483648" gives nullopt instead
    // of wrapping to a negative number.
    std::string text;
    if (!p.GetText(name, text)) return std::nullopt;
    const auto value = ParseDecimal(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*value);
}

// The one score of the request is written as the fraction of the whole document and again as the
// pScore of each answer, while the answers' own fraction stays 0.
std::string ListenTestDocument(int32_t objType, double score, const rapidjson::Value& answers) {
    const std::string s = DefaultDouble(score);
    const std::string p = std::to_string(objType);
    std::ostringstream doc;
    // Integers are streamed directly below. A global locale with digit grouping would print 1234
    // as "1,234" and break the JSON.
    doc.imbue(std::locale::classic());
    doc << "{\"objType\":" << p << ",\"fraction\":" << s << ",\"objlist\":[{";
    // account is the number of answers. An empty list gives 0 and an empty inner objlist, still a
    // complete document.
    doc << "\"objId\":" << 0 << ",\"objType\":" << p << ",\"account\":" << answers.Size()
        << ",\"fraction\":"
        << "0"
        << ",\"objId\":" << 0 << ",\"objlist\":[";
    bool first = true;
    for (const auto& a : answers.GetArray()) {
        if (!first) doc << ",";
        first = false;
        doc << "{\"fileNo\":"
            << "\"\","
            << "\"correctSelectName\":\"" << Prepared(Text(a, "answer")) << "\",\"selectName\":\""
            << Prepared(Text(a, "userAnswer")) << "\",\"multiQuestion\":\"" << 0
            << "\",\"objId\":\"" << Prepared(Text(a, "questionId")) << "\",\"type\":" << p
            << ",\"fraction\":"
            << "0"
            << ",\"pScore\":" << s << ",\"files\":"
            << "\"\""
            << ",\"objlist\":[]}";
    }
    doc << "]"
        << "}]}";
    return doc.str();
}

// Whether a user answer earns the question's score: an answer key holding "[" lists the
// accepted answers as "[A][B]"; otherwise the two must be equal.
bool Matches(const std::string& answer, const std::string& userAnswer) {
    // With the key "[A][B]" the user answer "B" is searched as "[B]" and found, while "AB" is
    // searched as "[AB]" and is not. The added brackets keep a part of an accepted answer from
    // matching.
    if (answer.find('[') == std::string::npos) return answer == userAnswer;
    return answer.find("[" + userAnswer + "]") != std::string::npos;
}

// Recomputes the score from the answers. A matched single question worth 2, and a compound one
// with a matched part worth 1 and a missed part worth 1, give 3.
double SheetTotal(const rapidjson::Value& questions) {
    double total = 0;
    auto add = [&total](const rapidjson::Value& q) {
        if (Matches(Text(q, "answer"), Text(q, "userAnswer"))) total += Number(q, "score");
    };
    for (const auto& q : questions.GetArray()) {
        if (Int(q, "multiQuestion") == 0) {
            add(q);
            continue;
        }
        // A compound question's own score is not added, only those of its matched parts; without a
        // list of parts it adds nothing. The parts need their own object check because AnswerList
        // looked at the top level only.
        auto subs = q.FindMember("subQuestionList");
        if (subs == q.MemberEnd() || !subs->value.IsArray()) continue;
        for (const auto& sub : subs->value.GetArray())
            if (sub.IsObject()) add(sub);
    }
    return total;
}

// Carries no overall score: both outer fractions are 0, and the total reaches the runner as a
// separate argument of SaveTaotiScore.
std::string TaotiDocument(int32_t type, int32_t paperId, const rapidjson::Value& questions) {
    const std::string t = std::to_string(type);
    std::ostringstream doc;
    doc.imbue(std::locale::classic());
    doc << "{\"objType\":" << t << ",\"fraction\":"
        << "0"
        << ",\"objlist\":[{";
    doc << "\"objType\":" << t << ",\"account\":" << questions.Size() << ",\"fraction\":"
        << "0"
        << ",\"objId\":" << paperId << ",\"objlist\":[";
    bool first = true;
    for (const auto& q : questions.GetArray()) {
        if (!first) doc << ",";
        first = false;
        // Zero means a single question, which carries the page's fraction and an empty objlist.
        // Any other value means a compound one, written with fileNo "0", fraction 0 and its parts
        // in objlist.
        const int m = Int(q, "multiQuestion");
        doc << "{\"fileNo\":" << (m == 0 ? "\"\"," : "\"0\",") << "\"correctSelectName\":\""
            << Prepared(Text(q, "answer")) << "\",\"selectName\":\""
            << Prepared(Text(q, "userAnswer")) << "\",\"multiQuestion\":" << m << ",\"objId\":\""
            << Prepared(Text(q, "id")) << "\",\"type\":" << t
            << ",\"fraction\":" << (m == 0 ? DefaultDouble(Number(q, "fraction")) : "0")
            << ",\"pScore\":" << DefaultDouble(Number(q, "score")) << ",\"files\":"
            << "\"\"";
        // A single question is closed here and must skip the rest, or the closing brackets at the
        // end of the loop would be written twice.
        if (m == 0) {
            doc << ",\"objlist\":[]}";
            continue;
        }
        doc << ",\"objlist\":[";
        auto subs = q.FindMember("subQuestionList");
        if (subs != q.MemberEnd() && subs->value.IsArray()) {
            // Cleared only after the object check, so a skipped element leaves no stray comma
            // behind.
            bool firstSub = true;
            for (const auto& sub : subs->value.GetArray()) {
                if (!sub.IsObject()) continue;
                if (!firstSub) doc << ",";
                firstSub = false;
                doc << "{\"correctSelectName\":\"" << Prepared(Text(sub, "answer"))
                    << "\",\"selectName\":\"" << Prepared(Text(sub, "userAnswer"))
                    << "\",\"objId\":\"" << Prepared(Text(sub, "id")) << "\",\"type\":" << t
                    << ",\"fraction\":"
                    << "0"
                    << ",\"pScore\":" << DefaultDouble(Number(sub, "score")) << ",\"files\":"
                    << "\"\"}";
            }
        }
        // Reached without a list of parts too, which then leaves an empty objlist.
        doc << "]}";
    }
    doc << "]}]}";
    return doc.str();
}

}  // namespace

void AddAnswerSheetQueries(QueryOperationTable& table) {
    table["Score.SaveListenTestScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string relationId, uuid;
            const auto taskId = DecimalText(p, "taskId");
            const auto objType = DecimalText(p, "paramData");
            auto answers = AnswerList(p, "answer");
            // Everything required is checked before the save, so a false return has stored and
            // answered nothing, and the optionals may be dereferenced below.
            if (!p.GetText("relationId", relationId) || !p.GetText("resultUuid", uuid) || !taskId ||
                !objType || !answers)
                return false;
            const double score = NumberOr0(p, "score");
            // The two ids are converted to ANSI for the runner, but the document is passed on as
            // built, in UTF-8.
            AnswerStored(call, r.SaveListenTestScore(ToAnsi(uuid), *taskId, IntOr0(p, "actiontype"),
                                                     ToAnsi(relationId), score,
                                                     ListenTestDocument(*objType, score, *answers),
                                                     *objType));
            return true;
        });
    table["Score.SaveTaotiScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string paramData;
            if (!p.GetText("paramData", paramData)) return false;
            // An empty paramData counts as nothing to store and is answered with success; only a
            // missing one is a parameter error.
            if (paramData.empty()) {
                call.Success("");
                return true;
            }
            // "<unit>@<type>": both must be numbers, or nothing is stored.
            const auto parts = StringUtil::Split(paramData, "@", true);
            // "31@14" gives unit 31 and type 14. Parts after the second are ignored.
            if (parts.size() < 2) return false;
            const auto unit = ParseDecimal(parts[0]);
            const auto type = ParseDecimal(parts[1]);
            std::string uuid;
            const auto taskId = DecimalText(p, "taskId");
            const auto paperId = DecimalText(p, "paperId");
            auto questions = AnswerList(p, "answer");
            // The bounds protect the casts to int32_t in the save call below.
            if (!unit || !type || *unit < INT32_MIN || *unit > INT32_MAX || *type < INT32_MIN ||
                *type > INT32_MAX || !p.GetText("resultUuid", uuid) || !taskId || !paperId ||
                !questions)
                return false;
            const double total = SheetTotal(*questions);
            double score = NumberOr0(p, "fraction");
            // The higher value wins: a page fraction of 7 against a computed 9 stores 9, while 10
            // against 9 stays 10.
            if (score < total) score = total;
            AnswerStored(call, r.SaveTaotiScore(
                                   ToAnsi(uuid), *taskId, score,
                                   TaotiDocument(static_cast<int32_t>(*type), *paperId, *questions),
                                   static_cast<int32_t>(*unit), static_cast<int32_t>(*type), 0));
            return true;
        });
}

}  // namespace tav::bridge

#include "pages/contest/reading_clause.h"

#include <rapidjson/document.h>

#include <cmath>

#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "engine/item_text_renderer.h"
#include "engine/ref_text_normalizer.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/template_page.h"

namespace js = tavpages::json;

using tavexam::HtmlText;

namespace {

// Replaces, character by character, in a wide text: never across two characters.
std::wstring ReplaceChars(const std::wstring& text, wchar_t from, const std::wstring& to) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

}  // namespace

namespace tavcontest {

// Recording time of an audio of d seconds: one and a half times, rounded half up, at least 3.
int ItemRecordTime(double d) {
    double r = d * 1.5;
    if (r > 1) r = std::floor(r + 0.5);
    if (r < 3) r = 3;
    return static_cast<int>(r);
}

// The markup of one clause (texts of list.xml in UTF-8, the engine's sentence in the system code
// page), in the system code page; the clause text itself when no markup can be made.
// Without the engine the clause text (or, with `normalised`, its normalised form) stands in for
// the sentence.
std::string ClauseContent(const std::string& content, const std::string& pattern,
                          const std::string& data, const std::string& sentenceAnsi,
                          bool engineReady, bool normalised) {
    std::wstring t = StringUtil::Utf8ToWide(content);
    std::wstring c = StringUtil::Utf8ToWide(pattern);
    const std::wstring a = StringUtil::Utf8ToWide(data);
    std::wstring m;
    if (engineReady) {
        if (c.empty()) {
            t = ReplaceChars(t, L'\u2026', L"...");
        } else {
            for (std::wstring* s : {&t, &c}) {
                *s = ReplaceChars(*s, L'?', L"\uFF1F");
                *s = ReplaceChars(*s, L'\u2026', L"...");
            }
        }
        m = ItemTextRenderer::MarkupActivityClauseText(t, c, StringUtil::AnsiToWide(sentenceAnsi),
                                                       a);
        m = ReplaceChars(m, L'\uFF1F', L"?");
    } else {
        const std::wstring reference =
            normalised ? StringUtil::AnsiToWide(
                             RefTextNormalizer::Normalize(StringUtil::Utf8ToAnsi(content)))
                       : t;
        m = ItemTextRenderer::MarkupActivityClauseText(t, c, reference, a);
    }
    if (!m.empty()) return StringUtil::WideToAnsi(m);
    return HtmlText(StringUtil::WideToAnsi(t));
}

ReadingResource FindReadingResource(sql::Database& db, int32_t stageId, int32_t groupId,
                                    int32_t resId) {
    ReadingResource found;
    const auto stage =
        tavstore::ActivityStore(db).FindStageInfo(tavstore::ActivityList::Current, stageId);
    const std::string groups = stage ? stage->resGroupList : "";
    if (groups.empty()) return found;
    rapidjson::Document doc;
    tavjson::Parse(doc, groups.c_str(), groups.size());
    if (doc.HasParseError() || !doc.IsArray()) return found;
    for (const rapidjson::Value& g : doc.GetArray()) {
        if (!g.IsObject() || js::Int(g, "id") != groupId) continue;
        found.groupName = tavexam::AnsiText(g, "name");
        found.uploadAudio = js::Int(g, "uploadAudio") > 0;
        if (const rapidjson::Value* list = js::Array(g, "resList")) {
            for (const rapidjson::Value& res : list->GetArray()) {
                if (!res.IsObject() || js::Int(res, "id") != resId) continue;
                found.found = true;
                found.resName = tavexam::AnsiText(res, "resName");
                if (found.resName.empty()) found.resName = tavpages::Ansi("[未命名]");
                found.resPath = js::Text(res, "resPath");
                break;
            }
        }
        break;
    }
    return found;
}

}  // namespace tavcontest

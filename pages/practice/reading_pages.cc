// Reading pages (outer page, inner frame, one-clause pages) and the recite inner frame: the
// clauses of a read-aloud unit, marked up word by word against the unit's engine sentences.
#include <rapidjson/document.h>

#include <algorithm>
#include <optional>

#include "common/file_util.h"
#include "common/string_util.h"
#include "engine/item_text_renderer.h"
#include "engine/ref_text_normalizer.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/practice/practice_frame.h"
#include "pages/practice/unit_practice_pages.h"
#include "tavurin/runner/tav_runner.h"

using tavpages::AtoiText;
using tavpages::Param;
using tavpractice::Query;

namespace {

// Both frames pass this navigation type; the two action types below are what tells SetTaskResult
// whether the reading or the recite frame is asking.
constexpr int32_t kReadingNavType = 1;
constexpr int32_t kReadingActionType = 1;
constexpr int32_t kReciteActionType = 2;
constexpr int kMinRecordSeconds = 3;
// Caps the time for the whole unit in FillClauseFrame; the per-item times and the one-clause page
// have a lower limit but no upper one.
constexpr int kMaxRecordSeconds = 190;

// The texts of one clause in the system code page, with its templates. With both templates
// present and a text template, "?" of the text and the text template become the full-width
// mark, so that the patterns' own question marks stay apart from the text's.
struct Clause {
    int32_t id = 0;
    std::string content;
    std::string annotate;
    std::string textTemplate;
    std::string sentenceTemplate;
    std::string playUrl;  // as the package names it
    // Compared with the exact text "Y" by FillClauseFrame, which then puts a line break after the
    // clause.
    std::string isblock;
};

// Copies one item node into a Clause. With a non-empty text template the content is read a second
// time with its question marks widened, so that both sides of the later match carry the same mark.
// The annotation is not widened. An item that lacks either template node keeps both templates
// empty, and the markup calls receive them as empty strings.
Clause ReadClause(const pugi::xml_node& item) {
    Clause c;
    c.id = tavpractice::ItemId(item);
    c.content = tavpractice::AnsiText(item, "content");
    c.annotate = tavpractice::AnsiText(item, "annotate");
    c.playUrl = tavpractice::Utf8Text(item, "playUrl");
    c.isblock = tavpractice::Utf8Text(item, "isblock");
    if (item.child("tpl_cnt") && item.child("tpl_dat")) {
        std::string textTemplate = tavpractice::Utf8Text(item, "tpl_cnt");
        if (!textTemplate.empty()) {
            // The replacement runs on the UTF-8 texts and the conversion to the system code page
            // comes after it; turned round, this UTF-8 literal would be put into text of another
            // encoding.
            const char* fullWidth = "？";
            textTemplate = StringUtil::Replace(textTemplate, "?", fullWidth, true);
            c.content = StringUtil::Utf8ToAnsi(
                StringUtil::Replace(tavpractice::Utf8Text(item, "content"), "?", fullWidth, true));
            c.textTemplate = StringUtil::Utf8ToAnsi(textTemplate);
        }
        c.sentenceTemplate = tavpractice::AnsiText(item, "tpl_dat");
    }
    return c;
}

enum class MarkupKind { kReading, kRecite, kReadingClause };

// Result of MarkupClause. An empty member means that no markup was made, and the page then shows
// the clause's own text escaped.
struct Markup {
    std::string content;
    std::string annotate;
};

// The markup of a clause: against its engine sentence when the engine is ready (`sentences`
// given), else against the clause's own words.
Markup MarkupClause(Clause c, MarkupKind kind, const tavpractice::UnitSentences* sentences) {
    // The clause comes in by value, so the replacements below change a private copy and the caller
    // can still fall back on the texts as ReadClause made them.
    Markup m;
    const std::string fullWidth = tavpages::Ansi("？");
    if (sentences) {
        const std::string sentence = sentences->Text(c.id);
        // The ellipsis is rewritten in the content and the text template together: changed in just
        // one of them, the two would no longer agree character for character. Reciting keeps the
        // ellipsis as it is, and the annotation is left alone for every kind.
        if (kind != MarkupKind::kRecite) {
            const std::string ellipsis = tavpages::Ansi("…");
            c.content = StringUtil::Replace(c.content, ellipsis, "...", true);
            if (!c.textTemplate.empty())
                c.textTemplate = StringUtil::Replace(c.textTemplate, ellipsis, "...", true);
        }
        // Undoes the widening of ReadClause once the markup is done. The step cannot tell who
        // wrote a mark, so a full-width one that the package itself contained also comes out as
        // "?".
        m.content =
            StringUtil::Replace(ItemTextRenderer::MarkupClauseText(c.content, c.textTemplate,
                                                                   sentence, c.sentenceTemplate),
                                fullWidth, "?", true);
        m.annotate = ItemTextRenderer::MarkupClauseText(c.annotate, c.textTemplate, sentence,
                                                        c.sentenceTemplate);
        return m;
    }
    switch (kind) {
        case MarkupKind::kReading: {
            // Works from the inside out: the text is normalized first, then the letter apostrophes
            // and last the digit commas are fixed, so the later two see normalized text. The
            // result takes the place of the engine's sentence, and both templates are passed
            // empty.
            const std::string ref = RefTextNormalizer::FixDigitCommas(
                RefTextNormalizer::FixLetterApostrophes(RefTextNormalizer::Normalize(c.content)));
            m.content = ItemTextRenderer::MarkupClauseText(c.content, "", ref, "");
            m.annotate = ItemTextRenderer::MarkupClauseText(c.annotate, c.textTemplate, c.annotate,
                                                            c.sentenceTemplate);
            break;
        }
        case MarkupKind::kRecite:
            m.content = ItemTextRenderer::MarkupClauseText(c.content, c.textTemplate, c.content,
                                                           c.sentenceTemplate);
            m.annotate = ItemTextRenderer::MarkupClauseText(c.annotate, c.textTemplate, c.annotate,
                                                            c.sentenceTemplate);
            break;
        // Fills only the content. The annotation stays empty, and ReadingLevel2IfmPage then shows
        // the escaped package text for it.
        case MarkupKind::kReadingClause:
            m.content = ItemTextRenderer::MarkupClauseText(c.content, c.textTemplate,
                                                           RefTextNormalizer::Normalize(c.content),
                                                           c.sentenceTemplate);
            break;
    }
    return m;
}

// Whole seconds of a package's audio file; 0 when the name leaves the package or the file
// cannot be read.
double AudioSeconds(const TavRunner& runner, int32_t unitType, int32_t unitId,
                    const std::string& name) {
    const std::string path = tavpractice::PackageFile(runner, unitType, unitId, name);
    return path.empty() ? 0.0 : FileUtil::GetAudioDuration(path);
}

// The sentences of the unit's form file when the engine is ready (the page reads them for
// itself, so an evaluation running meanwhile keeps its own).
std::optional<tavpractice::UnitSentences> LoadSentences(const TavRunner& runner, int32_t unitType,
                                                        int32_t unitId, const pugi::xml_node& xml) {
    // Callers turn the missing value into a null pointer, and that null is what sends MarkupClause
    // to its branch without engine sentences.
    if (!runner.IsLocalEngineReady()) return std::nullopt;
    return tavpractice::UnitSentences(
        tavpractice::PackageFile(runner, unitType, unitId, tavpractice::Utf8Text(xml, "data")));
}

// The reading and recite inner frames.
void FillClauseFrame(tmpl::template_file& file, TavRunner& runner, const QueryParams& params,
                     bool recite) {
    const bool readUse = Param(params, "readUsetype") == "1";
    tavpractice::SetResourceMarkers(file, params);
    file.get_var("SHOW_ANIMAL") = tavpractice::ShowAnimal(runner);
    const int evalState = tavpractice::EvalState(runner, params);
    if (recite) file.get_var("EVAL_STATE") = evalState;
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    // Reading for use forces the state to 0. The recite frame, set above, keeps the runner's state
    // whatever readUsetype says.
    if (!recite) file.get_var("EVAL_STATE") = readUse ? 0 : evalState;
    tavpractice::SetBookMarkers(file, params);
    file.get_var("IFLY_TRAINING_ENABLE") = runner.GetXfSpeechEvaluationForTrainingEnable();

    const int32_t objId = AtoiText(Param(params, "objId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    tavpractice::SetUnitNavigation(file, runner, objId, unitId, kReadingNavType);
    tavpractice::SetTaskResult(file, runner, objId, unitId, unitType,
                               recite ? kReciteActionType : kReadingActionType);
    // Read for use: the page's own upload switch decides.
    if (readUse) file.get_var("OBJ_UNIT_SENDWAV") = Param(params, "uploadFile") == "1" ? "Y" : "N";

    // Defaults for a unit list that cannot be loaded: the block below is then skipped, and the
    // script still finds a valid, empty object in LIST_XMLDATA and a usable recording time.
    file.get_var("LESSON_NO") = "";
    file.get_var("UNIT_NAME") = "";
    file.get_var("DISP_TITLE") = "";
    file.get_var("LIST_XMLDATA") = "{}";
    file.get_var("RECORD_TIME") = kMinRecordSeconds;
    std::string unitText;
    pugi::xml_document doc;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        const pugi::xml_node xml = doc.child("xml");
        tavpractice::SetUnitTitle(file, xml);
        const std::optional<tavpractice::UnitSentences> sentences =
            LoadSentences(runner, unitType, unitId, xml);
        rapidjson::Document json(rapidjson::kObjectType);
        tavexam::Alloc& a = json.GetAllocator();
        rapidjson::Value unit(rapidjson::kObjectType);
        unit.AddMember("unitId", unitId, a);
        unit.AddMember("data", tavexam::Str(tavpractice::Utf8Text(xml, "data"), a), a);
        rapidjson::Value items(rapidjson::kArrayType);
        tmpl::loop rows;
        // total adds up the seconds of every item, the last one included; wholeText takes the last
        // item's alone. Both stay 0 for a unit without items.
        double total = 0.0;
        double wholeText = 0.0;
        for (pugi::xml_node item : xml.child("items").children("item")) {
            const Clause clause = ReadClause(item);
            if (recite) unitText += tavpractice::AnsiText(item, "content") + " ";
            const double seconds = AudioSeconds(runner, unitType, unitId, clause.playUrl);
            total += seconds;
            rapidjson::Value o(rapidjson::kObjectType);
            o.AddMember("itemId", clause.id, a);
            o.AddMember("playUrl",
                        tavexam::Str(tavpractice::ItemAudioUrl(unitType, unitId, item), a), a);
            o.AddMember("itemWavUrl", "", a);
            o.AddMember("itemScore", 0.0, a);
            // The item's own time gets the lower limit but no cap, so a long last item may show
            // more than 190 here while RECORD_TIME stops at 190.
            o.AddMember("itemRecTime",
                        std::max(tavpractice::RecordSeconds(seconds), kMinRecordSeconds), a);
            items.PushBack(o, a);
            // The test comes after the JSON entry and before the row: a list of four items gives
            // four entries in LIST_XMLDATA but three clause rows, and a single item gives one
            // entry and no row.
            if (!item.next_sibling("item")) {
                wholeText = seconds;  // the last item stands for the whole text
                break;
            }
            const Markup m =
                MarkupClause(clause, recite ? MarkupKind::kRecite : MarkupKind::kReading,
                             sentences ? &*sentences : nullptr);
            tmpl::row row;
            tmpl::row_var(row, "CLAUSE_ID") = clause.id;
            // Without markup the package's text goes in as text: it is never the page's HTML.
            tmpl::row_var(row, "CLAUSE_CONTENT") =
                m.content.empty() ? tavexam::HtmlText(clause.content) : m.content;
            tmpl::row_var(row, "CLAUSE_ANNOTATE") =
                m.annotate.empty() ? tavexam::HtmlText(clause.annotate) : m.annotate;
            tmpl::row_var(row, "CLAUSE_BREAK") = clause.isblock == "Y" ? "<br/>" : "";
            rows.push_back(std::move(row));
        }
        // The whole text's recording, or else the sum of the clauses', with 3 seconds at least
        // so that a unit without measurable audio can still be recorded.
        int recordTime = std::min(tavpractice::RecordSeconds(wholeText), kMaxRecordSeconds);
        // The sum is the second choice, and the lower limit is applied last. If RecordSeconds
        // gives 2 for the last item and 45 for the sum, 45 is taken; 400 for the last item is cut
        // to 190 and the sum is not asked; 0 and 0 end as 3.
        if (recordTime < kMinRecordSeconds)
            recordTime = std::min(tavpractice::RecordSeconds(total), kMaxRecordSeconds);
        file.get_var("RECORD_TIME") = std::max(recordTime, kMinRecordSeconds);
        // AddMember moves its value and leaves the source null, so items goes into unit only after
        // the loop has filled it, and unit into json only after that.
        unit.AddMember("items", items, a);
        json.AddMember("xml", unit, a);
        file.get_var("LIST_XMLDATA") = tavpages::json::WriteForScript(json);
        file.get_var("CLAUSE_INFO") = rows;
    }
    file.get_var("STAGESCORE") = Query(params, "score");
    file.get_var("STAGE_ID") = Query(params, "stageId");
    file.get_var("ACTIVITY_ID") = Query(params, "activityId");
    file.get_var("RESGROUP_ID") = Query(params, "resGroupId");
    if (recite) {
        file.get_var("UNIT_WORD_TYPE") = unitType == 0 ? 1 : 0;
        file.get_var("UNIT_WORD_CONTENT") = unitType == 0 ? unitText : std::string();
    } else {
        file.get_var("UNIT_CONTENT") = Query(params, "name");
    }
}

}  // namespace

// Fills the outer page from the query and the runner and loads no unit list itself, so the unit
// name shown here is the query's and not the package's. EVAL_STATE follows the same rule as in the
// inner reading frame, so the two agree.
std::string ReadingPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const bool readUse = Param(params, "readUsetype") == "1";
    file.get_var("_CALLER_") = Query(params, "caller");
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    tavpractice::SetBookMarkers(file, params);
    file.get_var("EVAL_STATE") = readUse ? 0 : tavpractice::EvalState(runner, params);
    tavpractice::SetResourceMarkers(file, params);
    tavpractice::SetPlaylists(file, runner);
    tavpractice::SetActivityMarkers(file, params);
    file.get_var("UNIT_NAME") = tavpractice::DecodedName(params);
    return Output(file);
}

std::string ReadingIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillClauseFrame(file, runner(), params, false);
    return Output(file);
}

std::string ReciteIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillClauseFrame(file, runner(), params, true);
    return Output(file);
}

std::string ReadingLevel2Page::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavpractice::SetOneItemOuter(file, runner, params, "cId", "CLAUSE");
    file.get_var("TITLE") = tavpractice::TitleText(params);
    return Output(file);
}

// Shows one clause and finds its neighbours in a single pass over the items. Ids before the match
// move previous along, the match fills the clause markers, and the item after it settles next and
// ends the loop. For items 11, 12, 13, 14 and cId 12 the result is previous 11 and next 13; for
// cId 13 it is previous 12 and next -1, because 14 is the last item.
std::string ReadingLevel2IfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavpractice::SetOneItemHead(file, runner, params, "cId", "CLAUSE");
    file.get_var("INTEGRAL_TYPE") = Query(params, "integralType");
    file.get_var("OBJ_ID") = Query(params, "objId");
    const int32_t clauseId = AtoiText(Param(params, "cId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    file.get_var("RECORD_TIME") = kMinRecordSeconds;
    file.get_var("LESSON_NO") = "";
    file.get_var("UNIT_NAME") = "";
    file.get_var("IFLY_TRAINING_ENABLE") = runner.GetXfSpeechEvaluationForTrainingEnable();
    pugi::xml_document doc;
    int32_t previous = -1;
    int32_t next = -1;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        const pugi::xml_node xml = doc.child("xml");
        file.get_var("LESSON_NO") = tavpractice::HtmlUtf8(xml, "lessonNo");
        file.get_var("UNIT_NAME") = tavpractice::HtmlUtf8(xml, "unitName");
        bool matched = false;
        for (pugi::xml_node item : xml.child("items").children("item")) {
            const int32_t id = tavpractice::ItemId(item);
            if (!matched && id != clauseId) previous = id;
            // The last item is the whole text: a clause is offered as next only when another
            // item follows it.
            if (matched) {
                if (item.next_sibling("item")) next = id;
                break;
            }
            if (id != clauseId) continue;
            matched = true;
            const Clause clause = ReadClause(item);
            const std::optional<tavpractice::UnitSentences> sentences =
                LoadSentences(runner, unitType, unitId, xml);
            const Markup m =
                MarkupClause(clause, MarkupKind::kReadingClause, sentences ? &*sentences : nullptr);
            file.get_var("CLAUSE_ID") = clause.id;
            file.get_var("CLAUSE_CONTENT") =
                m.content.empty() ? tavexam::HtmlText(clause.content) : m.content;
            file.get_var("CLAUSE_ANNOTATE") =
                m.annotate.empty() ? tavexam::HtmlText(clause.annotate) : m.annotate;
            file.get_var("CLAUSE_PLAYURL") = tavpractice::ItemAudioUrl(unitType, unitId, item);
            file.get_var("XML_DATA") = tavpractice::PackageName(xml, "data");
            // The clause's own audio sets the time, raised to 3 when RecordSeconds gives less; the
            // cap of 190 is not applied here.
            file.get_var("RECORD_TIME") = std::max(
                tavpractice::RecordSeconds(AudioSeconds(runner, unitType, unitId, clause.playUrl)),
                kMinRecordSeconds);
        }
    }
    tavpages::ShowNeighbourLinks(file, "CLAUSEID", previous, next);
    file.get_var("STAGESCORE") = Query(params, "score");
    return Output(file);
}

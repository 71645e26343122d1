// Phonetic-symbol unit pages: the unit's words, its stored result and the neighbouring units of
// the course catalogue; one word with its neighbours.
#include "common/string_util.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/practice/catalogue_frame.h"
#include "pages/practice/phonetic_pages.h"
#include "pages/practice/practice_frame.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavpages::AtoiText;
using tavpages::Param;
using tavpractice::Query;

namespace {

constexpr int32_t kPhoneticNavType = 0;
constexpr int32_t kPhoneticActionType = 1;

void CopyOuterMarkers(tmpl::template_file& file, const QueryParams& params, bool word) {
    file.get_var("EVAL_STATE") = tavpractice::EvalState(*TavRunner::Get(), params);
    file.get_var("_CALLER_") = Query(params, "caller");
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    if (word) {
        file.get_var("WORD_ID") = Query(params, "wId");
        return;
    }
    file.get_var("OBJ_ID") = Query(params, "objId");
    file.get_var("BOOK_ID") = Query(params, "bookId");
    file.get_var("LESSON_ID") = Query(params, "lessonId");
}

// The units of type 0 around `unitId` in the lesson of the course catalogue; the database's
// exception passes.
void WalkCatalogue(tmpl::template_file& file, TavRunner& runner, int32_t bookId, int32_t lessonId, int32_t unitId) {
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen() || bookId <= 0) return;
    sql::Table table(db.handle(), "tav_phoneticcatalog", tabledef::tav_phoneticcatalog);
    if (!table.open("bookId = ? AND isDel <> ?", sql::Values{bookId, 1}) || table.recordCount() == 0) return;
    const sql::Value* v = table.getRecord(0)->getValue("lessonList");
    rapidjson::Document doc;
    if (!v || !tavpractice::ParseAnsiJson(StringUtil::Utf8ToAnsi(v->asString()), doc) || !doc.IsArray()) return;
    bool first = true;
    for (const rapidjson::Value& lesson : doc.GetArray()) {
        if (!lesson.IsObject()) continue;
        if (first && lessonId == 0) lessonId = js::Int(lesson, "lessonId");
        first = false;
        const rapidjson::Value* units = js::Array(lesson, "unitList");
        if (js::Int(lesson, "lessonId") != lessonId || !units) continue;
        int32_t previous = 0;
        int32_t next = 0;
        bool found = false;
        for (const rapidjson::Value& u : units->GetArray()) {
            if (!u.IsObject() || js::Int(u, "unitType") != kPhoneticNavType) continue;
            const int32_t id = js::Int(u, "unitId");
            if (found) {
                next = id;
                break;
            }
            if (id == unitId) {
                found = true;
            } else {
                previous = id;
            }
        }
        tavpractice::ShowUnitNeighbours(file, runner, kPhoneticNavType, previous, next);
    }
}

}  // namespace

std::string PopPhoneticPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    CopyOuterMarkers(file, params, false);
    return Output(file);
}

std::string PopPhoneticLevel2Page::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    CopyOuterMarkers(file, params, true);
    return Output(file);
}

std::string PopPhoneticIfmPage::Render(const std::string& query) {
    TavRunner& runner = *TavRunner::Get();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("SHOW_ANIMAL") = tavpractice::ShowAnimal(runner);
    file.get_var("EVAL_STATE") = tavpractice::EvalState(runner, params);
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    file.get_var("OBJ_ID") = Query(params, "objId");
    file.get_var("BOOK_ID") = Query(params, "bookId");
    file.get_var("LESSON_ID") = Query(params, "lessonId");
    const int32_t objId = AtoiText(Param(params, "objId"));
    const int32_t bookId = AtoiText(Param(params, "bookId"));
    const int32_t lessonId = AtoiText(Param(params, "lessonId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    // Free practice moves between the units of the course catalogue; a task's unit has no links.
    tavpractice::HideUnitNeighbours(file);
    if (objId <= 0) {
        try {
            WalkCatalogue(file, runner, bookId, lessonId, unitId);
        } catch (const sql::Exception&) {
            return std::string();
        }
    }
    const std::string sendDat = tavpractice::TaskSendDat(runner, objId);
    tavpractice::SetStoredResult(file, runner, objId, unitId, unitType, kPhoneticActionType);
    file.get_var("OBJ_UNIT_SENDWAV") = (objId > 0 && sendDat == "Y") ? "Y" : "N";
    file.get_var("DISP_TITLE") = "";
    file.get_var("LIST_XMLDATA") = "{}";
    pugi::xml_document doc;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        const pugi::xml_node xml = doc.child("xml");
        file.get_var("DISP_TITLE") = tavpractice::HtmlUtf8(xml, "lessonNo") + "-" +
                                     tavpractice::HtmlUtf8(xml, "lessonName") + " [" +
                                     tavpractice::HtmlUtf8(xml, "unitName") + "]";
        tavpractice::WordList words =
                tavpractice::ReadWordList(xml, unitType, unitId, true, tavpractice::WordStyles::kByWordLine);
        file.get_var("LIST_XMLDATA") = words.json;
        file.get_var("WORD_INFO") = words.rows;
    }
    return Output(file);
}

std::string PopPhoneticLevel2IfmPage::Render(const std::string& query) {
    TavRunner& runner = *TavRunner::Get();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("SHOW_ANIMAL") = tavpractice::ShowAnimal(runner);
    file.get_var("EVAL_STATE") = tavpractice::EvalState(runner, params);
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    file.get_var("WORD_ID") = Query(params, "wId");
    const int32_t wordId = AtoiText(Param(params, "wId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    file.get_var("PRE_GO_HIDDEN") = "go_hidden";
    file.get_var("PRE_GO_WORDID") = -1;
    file.get_var("NEXT_GO_HIDDEN") = "go_hidden";
    file.get_var("NEXT_GO_WORDID") = -1;
    pugi::xml_document doc;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        tavpractice::SetChosenWord(file, doc.child("xml"), unitType, unitId, wordId);
    }
    return Output(file);
}

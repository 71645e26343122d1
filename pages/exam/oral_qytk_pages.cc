/*
 * Fills the templates of the oral-test catalogue and of the oral-test and test-paper windows. A
 * render loads its template, runs PrepareTemplate, sets variables from the query and, where
 * needed, from the runner, the user database and a downloaded package's list.xml, and ends in
 * Output. The level-2 pages of both kinds share FillLevel2, whose `paper` flag picks text
 * encoding, slot format and the paper-only variables. A missing package or database row does not
 * stop a render; what depends on it stays unset, empty or at a default.
 */
#include "pages/exam/oral_qytk_pages.h"

#include <cstdlib>

#include "common/file_util.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/stores/catalogue_store.h"
#include "database/stores/exam_result_store.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/package_list.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::Alloc;
using tavexam::HtmlText;
using tavexam::QueryText;
using tavexam::Str;

namespace {

// Sets the top bit of an id, so 5 becomes 0x80000005, which reads as -2147483643. The OR is done
// on the unsigned value and cast back; an id whose top bit is already set comes back unchanged.
int32_t Mark(int32_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id) | 0x80000000u); }

int QytkEvalState(const TavRunner& runner) { return runner.IsRealTimeEvalMode() ? 0 : 1; }

// The oral units of one stage (and area), in the table's order.
std::vector<tavstore::PartAbcUnitRow> OralUnits(tavstore::CatalogueStore& catalogue, int stage,
                                                const std::string& areaUtf8) {
    // Stage 6 is read without an area; the other stages match the area too, which must be passed
    // in UTF-8.
    auto units =
        stage == 6 ? catalogue.PartAbcUnits(stage) : catalogue.PartAbcUnits(stage, areaUtf8);
    // A read that gives no result becomes an empty list, so the caller treats it like a stage
    // without units.
    return units ? std::move(*units) : std::vector<tavstore::PartAbcUnitRow>{};
}

using tavpages::Ansi;

}  // namespace

std::string OraltestListPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    std::string base = runner.GetResourceHost();
    // The last character is cut because the units' zip paths are appended directly below; the
    // check is needed since pop_back on an empty string is undefined.
    if (!base.empty()) base.pop_back();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const std::string grade = runner.GetCurUserGradeName();
    std::string area = runner.GetCurUserArea();
    StringUtil::Trim(area);
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen()) {
        tavstore::CatalogueStore catalogue(db);
        int stage = tavexam::StageCode(grade);
        const std::string areaUtf8 = StringUtil::AnsiToUtf8(area);
        std::vector<tavstore::PartAbcUnitRow> units;
        // Stage 6 is left to the fallback below, which would otherwise run the same query a second
        // time when it finds nothing.
        if (stage != 6) units = OralUnits(catalogue, stage, areaUtf8);
        if (units.empty()) {
            // The stage itself is switched, not just the query, because UNIT_TYPE and the zip
            // check below must name the stage the rows came from. If stage 4 has no units for the
            // area, the page lists the stage 6 units with UNIT_TYPE 6.
            stage = 6;
            units = OralUnits(catalogue, stage, areaUtf8);
        }
        tmpl::loop rows;
        for (const tavstore::PartAbcUnitRow& unit : units) {
            const int32_t unitId = static_cast<int32_t>(unit.unitId);
            const std::string pic = Ansi(unit.picurl);
            tmpl::row row;
            tmpl::row_var(row, "UNIT_TYPE") = stage;
            tmpl::row_var(row, "UNIT_ID") = unitId;
            tmpl::row_var(row, "UNIT_NAME") = HtmlText(Ansi(unit.unitName));
            tmpl::row_var(row, "UNIT_IS_OPEN") = static_cast<int32_t>(unit.isFilter);
            tmpl::row_var(row, "UNIT_PIC") =
                pic.empty() ? std::string("images/muban_shu18.jpg") : HtmlText(pic);
            tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(base + Ansi(unit.zipFile));
            tmpl::row_var(row, "UNIT_ZIP_STATUS") =
                runner.IsUnitZipFileReady(stage, unitId) ? "already_zipfile" : "none_zipfile";
            rows.push_back(std::move(row));
        }
        file.get_var("UNIT_INFO") = rows;
    }
    return Output(file);
}

std::string PopOraltestPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // The parsed numbers drive the database and package lookups, while the page gets the same two
    // parameters as text through QueryText.
    const int32_t unitId = tavpages::AtoiText(tavpages::Param(params, "unitId"));
    const int32_t unitType = tavpages::AtoiText(tavpages::Param(params, "unitType"));
    file.get_var("_CALLER_") = QueryText(tavpages::Param(params, "caller"));
    file.get_var("UNIT_ID") = QueryText(tavpages::Param(params, "unitId"));
    file.get_var("UNIT_TYPE") = QueryText(tavpages::Param(params, "unitType"));
    file.get_var("TASK_ID") = tavpages::AtoiText(tavpages::Param(params, "taskId"));
    file.get_var("EVAL_STATE") = QytkEvalState(runner);
    // The unit is looked up by id alone; when no row matches, UNIT_NAME is not set here.
    if (const auto unit = tavstore::CatalogueStore(runner.OpenUserDatabase()).PartAbcUnit(unitId))
        file.get_var("UNIT_NAME") = HtmlText(Ansi(unit->unitName));
    tavexam::ListScores scores;
    pugi::xml_document doc;
    // The unit's folder is worked out only after the download folder is known to exist. Without a
    // readable list.xml the preview, answer and total are not set here, and the items below are
    // written as an empty array.
    if (FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl") &&
        tavexam::LoadListXml(tavexam::UnitFolder(runner, unitType, unitId), doc)) {
        // A list.xml with another root element gives a null node here; pugixml then returns empty
        // texts and no children, so the reads below need no extra check.
        const pugi::xml_node xml = doc.child("xml");
        const std::string base = tavexam::PackagePrefix(unitType, unitId);
        const std::string preview = tavexam::PackageAddress(base, tavexam::XmlText(xml, "preview"));
        file.get_var("PREVIEW_IMG_URL") =
            preview.empty() ? std::string("images/poser1.jpg") : preview;
        const std::string answer =
            tavexam::PackageAddress(base, tavexam::XmlText(xml, "answerUrl"));
        if (!answer.empty()) file.get_var("ANSWER_URL") = answer;
        tavexam::ReadListScores(xml, scores);
        file.get_var("TOTAL_SCORE") = scores.total;
    }
    file.get_var("JSON_ZNODES") = js::WriteForScript(scores.items);
    return Output(file);
}

namespace {

// The inner page of an oral test (converted texts, slot times with milliseconds) or of a
// test paper (UTF-8 texts, whole-second slots, section scores and advice).
void FillLevel2(tmpl::template_file& file, const TavRunner& runner, int32_t unitType,
                int32_t packageId, bool paper) {
    // The tree starts as empty arrays, so the two JSON variables at the end are valid also when no
    // package could be loaded.
    tavexam::QuestionTree tree;
    pugi::xml_document doc;
    if (FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl") &&
        tavexam::LoadListXml(tavexam::UnitFolder(runner, unitType, packageId), doc)) {
        const pugi::xml_node xml = doc.child("xml");
        const std::string base = tavexam::PackagePrefix(unitType, packageId);
        const tavexam::PackageLinks links = tavexam::ReadPackageLinks(xml, paper);
        file.get_var("PLAY_BEEP") = links.beep ? 1 : 0;
        if (paper) {
            const std::string answer = tavexam::PackageAddress(base, links.answer);
            if (!answer.empty()) file.get_var("ANSWER_URL") = answer;
            const std::string report = tavexam::PackageAddress(base, links.report);
            if (!report.empty()) file.get_var("REPORT_URL") = report;
        }
        // The video is resolved against the media prefix, the answer, report and overlay against
        // the package prefix.
        file.get_var("VIDEO_URL") =
            tavexam::PackageAddress(tavexam::MediaPrefix(unitType, packageId), links.video);
        file.get_var("OVERLAY_URL") = tavexam::PackageAddress(base, links.overlay);

        using Slots = tavexam::QuestionTreeStyle::Slots;
        // convertFields keeps its default false, so ids, times and scores are read as written for
        // both kinds; only the names and the slot format follow `paper`.
        tavexam::BuildQuestionTree(
            xml, {.utf8Names = paper, .slots = paper ? Slots::kPaper : Slots::kOralTest}, tree);
        if (paper) file.get_var("JSON_SECTION") = js::WriteForScript(tree.sections, false);
        file.get_var("TOTAL_SCORE") = tree.total;
        if (paper) {
            // The paper keeps its UTF-8 texts; the escapes work on bytes alike.
            const pugi::xml_node evaluation = xml.child("evaluation");
            file.get_var("REQUIREMENT") = tavexam::RequirementText(evaluation, true);
            file.get_var("PROPOSAL") = tavexam::ProposalText(evaluation, true);
        }
    }
    // A paper's texts are UTF-8, an oral test's converted.
    file.get_var("JSON_ZNODES") = js::WriteForScript(tree.nodes, !paper);
    file.get_var("JSON_MP3RECS") = js::WriteForScript(tree.recs, !paper);
}

}  // namespace

std::string PopOraltestLevel2Page::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const int32_t unitId = tavpages::AtoiText(tavpages::Param(params, "unitId"));
    const int32_t unitType = tavpages::AtoiText(tavpages::Param(params, "unitType"));
    file.get_var("_CALLER_") = QueryText(tavpages::Param(params, "caller"));
    file.get_var("UNIT_ID") = QueryText(tavpages::Param(params, "unitId"));
    file.get_var("UNIT_TYPE") = QueryText(tavpages::Param(params, "unitType"));
    file.get_var("EVAL_MODE") = QueryText(tavpages::Param(params, "mode"));
    file.get_var("USER_ID") = runner.GetCurUserId();
    file.get_var("TASK_ID") = tavpages::AtoiText(tavpages::Param(params, "taskId"));
    file.get_var("IFLY_TRAINING_ENABLE") = runner.GetXfSpeechEvaluationForTrainingEnable();
    // The unit id names the package folder here; `false` selects converted names, millisecond
    // slots and no section or advice variables.
    FillLevel2(file, runner, unitType, unitId, false);
    return Output(file);
}

namespace {

// The markers of a test paper's pages: the caller, paper, unit type, evaluation mode, test and
// its mark, with the operation tip and the one-time exit off.
void SetPaperMarkers(tmpl::template_file& file, const QueryParams& params, int32_t testId) {
    auto number = [&params](const char* name) {
        return tavpages::AtoiText(tavpages::Param(params, name));
    };
    file.get_var("_CALLER_") = QueryText(tavpages::Param(params, "caller"));
    file.get_var("PAPER_ID") = number("paperId");
    file.get_var("UNIT_TYPE") = number("unitType");
    file.get_var("EVAL_MODE") = number("mode");
    file.get_var("TEST_ID") = testId;
    // The page gets the id in both forms: test 7 gives TEST_ID 7 and TEST_ID_MARK -2147483641.
    file.get_var("TEST_ID_MARK") = Mark(testId);
    file.get_var("SHOW_OPERATION_TIP") = 0;
    file.get_var("ONCE_EXIT_TEST") = 0;
}

}  // namespace

std::string PopQytkLevel2Page::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    auto number = [&params](const char* name) {
        return tavpages::AtoiText(tavpages::Param(params, name));
    };
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const int32_t testId = number("testId");
    const int32_t unitType = number("unitType");
    SetPaperMarkers(file, params, testId);
    file.get_var("TEST_LONG") = number("testLong");
    file.get_var("SEND_DAT") = QueryText(tavpages::Param(params, "sendData"));
    file.get_var("SHOW_RESULT") = number("showResult");
    // The package is found by the test id, not by the paper id that SetPaperMarkers writes as
    // PAPER_ID.
    FillLevel2(file, runner, unitType, testId, true);
    return Output(file);
}

std::string PopQytkTestingPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    auto number = [&params](const char* name) {
        return tavpages::AtoiText(tavpages::Param(params, name));
    };
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const int32_t testId = number("testId");
    // Both defaults stay in place when the database does not list the test.
    std::string sendDat = "N";
    int32_t showResult = 0;
    // These two settings come from the stored test here, whereas the level-2 page takes them from
    // its query as sendData and showResult.
    if (const auto test = tavstore::ExamResultStore(runner.OpenUserDatabase()).ListedTest(testId)) {
        sendDat = test->sendDat;
        showResult = static_cast<int32_t>(test->showResult);
    }
    SetPaperMarkers(file, params, testId);
    file.get_var("TEST_TYPE") = number("testType");
    file.get_var("SEND_DAT") = HtmlText(sendDat);
    file.get_var("SHOW_RESULT") = showResult;
    // The testing page writes a fixed length; the level-2 page takes it from testLong in the
    // query.
    file.get_var("TEST_LONG") = 30;
    return Output(file);
}

// Hands its query on to the template without using the runner or the database itself: the ids as
// numbers, the caller, url and result as text.
std::string PopQytkAnswerPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    auto number = [&params](const char* name) {
        return tavpages::AtoiText(tavpages::Param(params, name));
    };
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("_CALLER_") = QueryText(tavpages::Param(params, "caller"));
    file.get_var("TEST_ID") = number("testId");
    file.get_var("PAPER_ID") = number("paperId");
    file.get_var("UNIT_TYPE") = number("unitType");
    file.get_var("URL") = QueryText(tavpages::Param(params, "url"));
    file.get_var("RESULT") = QueryText(tavpages::Param(params, "result"));
    return Output(file);
}

std::string PopQytkReportPage::Render(const std::string& /*query*/) {
    tmpl::template_file file(templatePath());
    // The query is ignored, and nothing is set beyond what PrepareTemplate does.
    PrepareTemplate(file);
    return Output(file);
}

/*
 * Renders the unit lists, the grade and simulation menus and the simulation test list from the
 * catalogue tables of the user database. The list pages turn each catalogue row into a template
 * row and ask the runner whether the unit's package is ready. The menu pages only note which tabs
 * have entries and leave showing and activating them to ApplyTabs. A catalogue query without a
 * result is treated as an empty one throughout.
 */
#include "pages/exam/catalogue_pages.h"

#include <rapidjson/document.h>

#include <array>

#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;

namespace {

// Drops the host's last character, whatever it is, because callers append the stored file path
// directly. The host must therefore end in exactly one separator. The test protects pop_back,
// which is undefined on an empty string.
std::string ResourceBase(const TavRunner& runner) {
    std::string host = runner.GetResourceHost();
    if (!host.empty()) host.pop_back();
    return host;
}

using tavpages::Ansi;

// One tab of a menu: its style and class variables and what it names when active.
struct Tab {
    // This and the next field are names of template variables, not values; ApplyTabs writes the
    // values.
    const char* style;
    const char* cls;
    const char* activeName;
    // Set by the page before it calls ApplyTabs; the order of the tabs decides which present one
    // becomes active.
    bool present = false;
};

// Shows the tabs whose catalogue has entries, the first of them active; with none, every tab
// is shown and the first is active.
template <size_t N>
void ApplyTabs(tmpl::template_file& file, std::array<Tab, N>& tabs, const char* activeVar) {
    bool any = false;
    for (const Tab& t : tabs) any = any || t.present;
    bool activeFound = false;
    for (size_t i = 0; i < N; ++i) {
        Tab& t = tabs[i];
        const bool shown = !any || t.present;
        // activeFound limits the choice to the first present tab; without it each present tab
        // would be marked active and the last would win activeVar.
        const bool active = any ? (t.present && !activeFound) : i == 0;
        file.get_var(t.style) = shown ? "" : "display: none;";
        file.get_var(t.cls) = active ? "active" : "blnormal";
        if (active) {
            file.get_var(activeVar) = t.activeName;
            activeFound = true;
        }
    }
}

}  // namespace

// The picture is kept as a pointer, not copied, so it must outlive the page, as a string literal
// does.
PartListPage::PartListPage(const std::string& templatePath, TavRunner& runner, int unitType,
                           const char* defaultPicture)
    : TemplatePage(templatePath, runner), unitType_(unitType), defaultPicture_(defaultPicture) {}

std::string PartListPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    const std::string base = ResourceBase(runner);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("VAR_GRADE") = "";
    sql::Database& db = runner.OpenUserDatabase();
    // Without an open database the unit list marker is left unset; with an open but unreadable
    // catalogue it gets an empty list.
    if (db.isOpen()) {
        tmpl::loop rows;
        for (const tavstore::PartAbcUnitRow& unit :
             tavstore::CatalogueStore(db).PartAbcUnits(unitType_).value_or(
                 std::vector<tavstore::PartAbcUnitRow>{})) {
            const int32_t unitId = static_cast<int32_t>(unit.unitId);
            const std::string pic = Ansi(unit.picurl);
            tmpl::row row;
            tmpl::row_var(row, "UNIT_TYPE") = unitType_;
            tmpl::row_var(row, "UNIT_ID") = unitId;
            tmpl::row_var(row, "UNIT_NAME") = HtmlText(Ansi(unit.unitName));
            // The default picture stands in for an empty stored one.
            tmpl::row_var(row, "UNIT_PIC") =
                pic.empty() ? std::string(defaultPicture_) : HtmlText(pic);
            tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(base + Ansi(unit.zipFile));
            tmpl::row_var(row, "UNIT_ZIP_STATUS") =
                runner.IsUnitZipFileReady(unitType_, unitId) ? "already_zipfile" : "none_zipfile";
            rows.push_back(std::move(row));
        }
        file.get_var("UNIT_INFO") = rows;
    }
    return Output(file);
}

RightPartPage::RightPartPage(const std::string& templatePath, TavRunner& runner, int unitType)
    : TemplatePage(templatePath, runner), unitType_(unitType) {}

std::string RightPartPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    std::array<Tab, 3> tabs{{{"TD_STYLE_G10", "TD_CLASS_G10", "g10"},
                             {"TD_STYLE_G11", "TD_CLASS_G11", "g11"},
                             {"TD_STYLE_G12", "TD_CLASS_G12", "g12"}}};
    // Parallel to tabs: the grade at an index belongs to the tab at that index. The names are
    // converted so that they match the converted column.
    const std::string grades[] = {tavpages::Ansi("高一"), tavpages::Ansi("高二"),
                                  tavpages::Ansi("高三")};
    for (const tavstore::PartAbcUnitRow& unit :
         tavstore::CatalogueStore(runner.OpenUserDatabase())
             .PartAbcUnits(unitType_)
             .value_or(std::vector<tavstore::PartAbcUnitRow>{})) {
        // A grade outside the three sets no tab. Several units of one grade just set the same flag
        // again.
        const std::string grade = Ansi(unit.gradeName);
        for (size_t g = 0; g < 3; ++g) {
            if (grade == grades[g]) tabs[g].present = true;
        }
    }
    ApplyTabs(file, tabs, "ID_GRADE_ACTIVED");
    return Output(file);
}

std::string RightSimulationPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    std::array<Tab, 4> tabs{{{"TD_STYLE_MFLD", "TD_CLASS_MFLD", "partA_list"},
                             {"TD_STYLE_JSBY", "TD_CLASS_JSBY", "partB_list"},
                             {"TD_STYLE_KTZW", "TD_CLASS_KTZW", "partC_list"},
                             {"TD_STYLE_MNKS", "TD_CLASS_MNKS", "simulation_list"}}};
    // Parallel to tabs, so a module and its tab must stay at the same index.
    const char* modules[] = {"M_04", "M_05", "M_06", "M_07"};
    bool enabled[4];
    bool anyEnabled = false;
    for (size_t i = 0; i < 4; ++i) {
        enabled[i] = runner.GetUserModuleMaskByMId(modules[i]) > 0;
        anyEnabled = anyEnabled || enabled[i];
    }
    // Has to come before ApplyTabs, which shows every tab when none is present.
    if (!anyEnabled) return "";
    for (size_t i = 0; i < 4; ++i) {
        if (!enabled[i]) continue;
        tavstore::CatalogueStore catalogue(runner.OpenUserDatabase());
        // A catalogue that cannot be read shows no tab, as an empty one.
        if (i < 3) {
            // Indexes 0 to 2 become unit types 4 to 6, the numbers the Part A, B and C pages pass
            // on as well.
            const auto units = catalogue.PartAbcUnits(static_cast<int>(i) + 4);
            tabs[i].present = units && !units->empty();
        } else {
            const auto tests = catalogue.Tests();
            tabs[i].present = tests && !tests->empty();
        }
    }
    ApplyTabs(file, tabs, "URL_ACTIVED");
    return Output(file);
}

std::string SimulationListPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    const std::string base = ResourceBase(runner);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("VAR_GRADE") = "";
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen()) {
        tmpl::loop rows;
        for (const tavstore::CatalogueTestRow& test : tavstore::CatalogueStore(db).Tests().value_or(
                 std::vector<tavstore::CatalogueTestRow>{})) {
            // The unit list is parsed as the UTF-8 the table holds; its texts are converted
            // when they are taken out.
            rapidjson::Document doc;
            tavjson::Parse(doc, test.unitList.c_str(), test.unitList.size());
            // A test needs exactly three units; one with a broken or differently sized list is
            // left out and the rest are still shown.
            if (doc.HasParseError() || !doc.IsArray() || doc.Size() != 3) continue;
            const std::string pic = Ansi(test.picurl);
            tmpl::row row;
            tmpl::row_var(row, "TEST_ID") = static_cast<int32_t>(test.testId);
            tmpl::row_var(row, "TEST_NAME") = HtmlText(Ansi(test.testName));
            tmpl::row_var(row, "TEST_PIC") =
                pic.empty() ? std::string("images/L_090103.jpg") : HtmlText(pic);
            bool allReady = true;
            for (const rapidjson::Value& unit : doc.GetArray()) {
                const int32_t unitId = js::Int(unit, "unitId");
                const int32_t unitType = js::Int(unit, "unitType");
                // Type 4 goes to the UNITA variables, 5 to UNITB and any other type to UNITC, so
                // the units may stand in any order in the list.
                const char* group = unitType == 4 ? "UNITA" : unitType == 5 ? "UNITB" : "UNITC";
                const std::string g(group);
                tmpl::row_var(row, g + "_ID") = unitId;
                tmpl::row_var(row, g + "_TYPE") = unitType;
                tmpl::row_var(row, g + "_ZIPFILE") =
                    HtmlText(base + tavexam::AnsiText(unit, "zipFile"));
                // No early exit here, since the remaining units still have to fill their
                // variables. One unit that isn't ready makes the whole test "none_zipfile".
                if (!runner.IsUnitZipFileReady(unitType, unitId)) allReady = false;
            }
            tmpl::row_var(row, "TEST_ZIP_STATUS") = allReady ? "already_zipfile" : "none_zipfile";
            rows.push_back(std::move(row));
        }
        file.get_var("TEST_INFO") = rows;
    }
    return Output(file);
}

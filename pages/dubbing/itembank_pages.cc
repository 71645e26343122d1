/*
 * Builds the tag tree and the paged item list of an item bank, and holds the small item helpers
 * that other pages of the bank also call. Both Render methods turn the pupil's grade name into a
 * code and let SelectLibraries find the installed libraries for it. The tree is built from the
 * first match's tag scheme; the list queries the matches' ids and expands a tag filter through the
 * first non-empty scheme. Database, JSON and XML texts arrive as UTF-8 and are compared and shown
 * in the system code page, so tags are converted back before they enter a query. A failure is
 * logged and the page is still output.
 */
#include "pages/dubbing/itembank_pages.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <utility>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/item_bank_store.h"
#include "pages/dubbing/dubbing_support.h"
#include "pages/dubbing/itembank_items.h"
#include "pages/exam/exam_support.h"
#include "pages/load_error_page.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;
using tavitembank::Bank;
using tavitembank::IsPictureOption;
using tavitembank::ItemFile;
using tavitembank::ItemText;
using tavitembank::NodeText;
using tavitembank::PictureOption;
using tavitembank::TablesOf;

namespace {

// The installed libraries of a grade: every matching library id in table order, the tag
// scheme of the first match and the first non-empty tag scheme of a match (UTF-8 texts).
struct Libraries {
    // Filled in the same pass as the schemes, so an empty list means that no library matched the
    // grade.
    std::vector<int32_t> ids;
    // Needed beside the schemes because the first match may have an empty scheme, so an empty
    // firstScheme does not prove that nothing matched.
    bool matched = false;
    std::string firstScheme;
    std::string firstNonEmptyScheme;
};

// Walks the bank's library rows once and gathers everything both pages need, so that the tree and
// the list choose their libraries by the same rule.
Libraries SelectLibraries(TavRunner& runner, Bank bank, const std::string& gradeCode) {
    Libraries libs;
    for (const tavstore::LibraryRow& lib :
         tavstore::ItemBankStore(runner.OpenSystemDatabase()).Libraries(TablesOf(bank).bank)) {
        // A row whose libXml_old is empty is passed over before its grades are looked at, so it
        // gives neither an id nor a scheme.
        if (StringUtil::Utf8ToAnsi(lib.libXml_old).empty()) continue;
        const std::vector<std::string> grades =
            StringUtil::Split(StringUtil::Utf8ToAnsi(lib.gradRange), ",", false);
        // Whole list elements are compared, not substrings: with "g10,g11" the code "g1" finds
        // nothing, whereas a text search would wrongly hit "g10".
        if (std::find(grades.begin(), grades.end(), gradeCode) == grades.end()) continue;
        // Must run before matched is set below, as the flag is what limits this to the first
        // match, even when that match's scheme is empty.
        if (!libs.matched) libs.firstScheme = lib.tagScheme;
        if (libs.firstNonEmptyScheme.empty()) libs.firstNonEmptyScheme = lib.tagScheme;
        libs.matched = true;
        libs.ids.push_back(static_cast<int32_t>(lib.libId));
    }
    return libs;
}

// The "name" texts (system code page) of a tag scheme's elements; none when the scheme is no
// JSON array. Elements without a text name are passed over.
std::vector<std::string> SchemePaths(const std::string& schemeUtf8) {
    std::vector<std::string> paths;
    if (schemeUtf8.empty()) return paths;
    rapidjson::Document doc;
    // A text that does not parse ends in an empty path list, which callers treat like a library
    // without tags.
    tavjson::Parse(doc, schemeUtf8.c_str(), schemeUtf8.size());
    if (doc.HasParseError() || !doc.IsArray()) return paths;
    for (const rapidjson::Value& e : doc.GetArray()) {
        if (!e.IsObject()) continue;
        auto it = e.FindMember("name");
        if (it == e.MemberEnd() || !it->value.IsString()) continue;
        // Copied by length into a string of its own, since the parsed document and its texts are
        // gone once the function returns.
        paths.push_back(StringUtil::Utf8ToAnsi(
            std::string(it->value.GetString(), it->value.GetStringLength())));
    }
    return paths;
}

}  // namespace

namespace tavitembank {

// Maps a bank to its store table set and the name of its audio folder below unit_zip_dl. A null
// folder marks a bank without audio, so callers must test it before building a path from it.
BankTables TablesOf(Bank bank) {
    switch (bank) {
        case Bank::Grammar:
            return {tavstore::ItemBank::Grammar, nullptr};
        case Bank::Lexicon:
            return {tavstore::ItemBank::Lexicon, "LexiconLib"};
        case Bank::Listen:
            // Leaves the switch so that the return below serves this bank and every path of the
            // function returns a value.
            break;
    }
    return {tavstore::ItemBank::Listen, "ListenLib"};
}

// An item text for the page: its plain formatting kept, anything else escaped (the item files
// come from downloaded packages), with its written-out line breaks ("\r\n" first, then "\n")
// shown as <br>.
std::string ItemText(const std::string& text) {
    // Escaping comes first, or the inserted <br> tags would be escaped themselves. The searched
    // text is a written-out backslash sequence, not a real line break. Replacing the short form
    // first would leave a stray "\r" before each break.
    std::string out = StringUtil::Replace(tavexam::FormattedHtmlText(text), "\\r\\n", "<br>", true);
    return StringUtil::Replace(out, "\\n", "<br>", true);
}

bool IsPictureOption(Bank bank, const std::string& text) {
    // The prefix is 11 characters long, so the size test asks for at least one character after it.
    // Only the lexicon bank has picture options; the same text in another bank is shown as text.
    return bank == Bank::Lexicon && text.size() > 11 && text.compare(0, 11, "data:image/") == 0;
}

std::string PictureOption(const std::string& value, const std::string& text) {
    return "<span>" + HtmlText(value) + "&nbsp;</span><img style=\"margin:0;\" src=\"" +
           HtmlText(text) + "\"></img>";
}

// The text of an element's first text or CDATA child, in the system code page.
std::string NodeText(const pugi::xml_node& parent, const char* name) {
    // With pugixml a missing child reads as empty text, so callers need no test for an absent
    // element.
    return StringUtil::Utf8ToAnsi(parent.child(name).text().get());
}

// The item file of a package-relative path, or "" for a path that would leave unit_zip_dl.
std::string ItemFile(const TavRunner& runner, const std::string& itemCnt) {
    // Callers have to check for the empty result before they touch the disk.
    if (!tavexam::IsPackageFileName(itemCnt)) return "";
    return runner.GetAppDir() + "unit_zip_dl/" + itemCnt;
}

// The position in the table is the grade: index 0 gives "g1" and index 9, the first senior year,
// gives "g10". Entries must therefore keep their order. The names are converted before comparing
// because the argument is in the system code page.
std::string GradeCode(const std::string& gradeAnsi) {
    static const char* const kNames[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级",
                                         "七年级", "八年级", "九年级", "高一",   "高二",   "高三"};
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (gradeAnsi == tavpages::Ansi(kNames[i])) return "g" + std::to_string(i + 1);
    }
    return "";
}

std::string WavName(const std::string& fileName) {
    // "unit1.mp3" becomes "unit1.wav", while the bare name ".mp3" has only four characters and is
    // returned unchanged. The size test also keeps the subtraction below from wrapping.
    if (fileName.size() > 4 && (fileName.find(".mp3") != std::string::npos ||
                                fileName.find(".MP3") != std::string::npos)) {
        return fileName.substr(0, fileName.size() - 4) + ".wav";
    }
    return fileName;
}

// Walks each path from the root and creates only the nodes not seen before. "A@B" and then "A@C"
// give A (id 1, pId 0), B (id 2, pId 1) and C (id 3, pId 1), with tagName "A", "A@B" and "A@C".
std::string TagTreeJson(const std::vector<std::string>& paths) {
    rapidjson::Document doc(rapidjson::kArrayType);
    auto& alloc = doc.GetAllocator();
    // The parent belongs to the key so that equal segment names under different parents stay
    // separate nodes.
    std::map<std::pair<int, std::string>, int> children;  // (parent id, segment) -> node id
    int count = 0;
    for (const std::string& path : paths) {
        int parent = 0;
        std::string tagName;
        for (const std::string& segment : StringUtil::Split(path, "@", false)) {
            tagName += tagName.empty() ? segment : "@" + segment;
            // The proposed id is used only if the pair is new; otherwise the entry found keeps its
            // old id and count does not move, which keeps the numbering free of gaps.
            auto [it, added] = children.try_emplace({parent, segment}, count + 1);
            if (added) {
                ++count;
                rapidjson::Value node(rapidjson::kObjectType);
                node.AddMember("id", count, alloc);
                node.AddMember("pId", parent, alloc);
                node.AddMember("name", tavexam::Str(segment, alloc), alloc);
                node.AddMember("tagName", tavexam::Str(tagName, alloc), alloc);
                doc.PushBack(node, alloc);
            }
            // Set for found and new nodes alike, so the next segment hangs below the right node.
            parent = it->second;
        }
    }
    return tavpages::json::WriteForScript(doc);
}

}  // namespace tavitembank

ItemBankCataloguePage::ItemBankCataloguePage(const std::string& templatePath, TavRunner& runner,
                                             Bank bank)
    : TemplatePage(templatePath, runner), bank_(bank) {}

std::string ItemBankCataloguePage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    std::vector<std::string> paths;
    try {
        const std::string grade = tavitembank::GradeCode(runner.GetCurUserGradeName());
        if (!grade.empty()) paths = SchemePaths(SelectLibraries(runner, bank_, grade).firstScheme);
    } catch (...) {
        TAV_LOG_CAUGHT("the item bank catalogue");
        // An empty list still yields a valid empty array for the script that reads the marker.
        paths.clear();
    }
    file.get_var("JSON_ZNODES") = tavitembank::TagTreeJson(paths);
    return Output(file);
}

ItemBankListPage::ItemBankListPage(const std::string& templatePath, TavRunner& runner, Bank bank)
    : TemplatePage(templatePath, runner), bank_(bank) {}

std::string ItemBankListPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    // Values below 1 become page 1, so the offset computed further down can't be negative.
    const int32_t page = std::max<int32_t>(1, tavpages::AtoiText(tavpages::Param(params, "page")));
    const int32_t filterHasUsed = tavpages::AtoiText(tavpages::Param(params, "filterHasUsed"));
    const std::string& tagName = tavpages::Param(params, "tagName");
    const std::string filter =
        tagName.empty() ? std::string() : tavpages::DecodeBase64Text(tagName);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    bool nextPage = false;
    try {
        const std::string grade = tavitembank::GradeCode(runner.GetCurUserGradeName());
        if (!grade.empty()) {
            const Libraries libs = SelectLibraries(runner, bank_, grade);
            std::vector<std::string> tags;
            if (!filter.empty()) {
                for (const std::string& path : SchemePaths(libs.firstNonEmptyScheme)) {
                    // A tag selects itself and everything below it: "A" takes "A" and "A@B" but
                    // not "AB", because the "@" is part of the tested prefix.
                    if (path == filter || path.rfind(filter + "@", 0) == 0) tags.push_back(path);
                }
            }
            tmpl::loop rows;
            if (!libs.ids.empty()) {
                tavstore::ItemQuery q;
                q.libIds.assign(libs.ids.begin(), libs.ids.end());
                // SchemePaths delivered the system code page; the query takes UTF-8 again.
                for (const std::string& tag : tags) q.tags.push_back(StringUtil::AnsiToUtf8(tag));
                q.unusedOnly = filterHasUsed > 0;
                q.leastUsedFirst = runner.GetUserModuleMaskByMId("M_07") > 0;
                // One row past the page tells whether a next page exists.
                q.limit = 11;
                // Widened before multiplying, as a large page number from the query would overflow
                // 32 bits. Page 3 skips 20 rows.
                q.offset = (int64_t{page} - 1) * 10;
                const std::vector<tavstore::LibraryItemRow> items =
                    tavstore::ItemBankStore(runner.OpenSystemDatabase())
                        .PresentItems(TablesOf(bank_).bank, q);
                const int n = static_cast<int>(items.size());
                // The eleventh row only sets this flag; the loop below stops at ten.
                nextPage = n > 10;
                for (int i = 0; i < std::min(n, 10); ++i) {
                    const tavstore::LibraryItemRow& r = items[i];
                    tmpl::row row;
                    // Stays empty when the item file is missing; the row is still added with its
                    // id. A file that doesn't load or has no "xml" root shows its tag line only.
                    std::string html;
                    const std::string path = ItemFile(runner, StringUtil::Utf8ToAnsi(r.itemCnt));
                    if (!path.empty() && FileUtil::FileExists(path) &&
                        !FileUtil::IsDirectory(path)) {
                        html = "<div class=\"tagTitle\">[" +
                               HtmlText(StringUtil::Replace(StringUtil::Utf8ToAnsi(r.itemTags), "@",
                                                            "/", true)) +
                               "]</div>";
                        pugi::xml_document doc;
                        const pugi::xml_node root =
                            doc.load_file(path.c_str()) ? doc.child("xml") : pugi::xml_node();
                        if (root) {
                            html += "<div class=\"itemTitle\"><pre style=\"margin:0;\">" +
                                    ItemText(NodeText(root, "content")) + "</pre></div>";
                            for (const pugi::xml_node& option :
                                 root.child("options").children("option")) {
                                const std::string text = NodeText(option, "text");
                                if (IsPictureOption(bank_, text)) {
                                    html += "<div class=\"itemOption\">" +
                                            PictureOption(NodeText(option, "value"), text) +
                                            "</div>";
                                } else {
                                    html += "<div class=\"itemOption\"><pre style=\"margin:0;\">" +
                                            ItemText(text) + "</pre></div>";
                                }
                            }
                        }
                    }
                    tmpl::row_var(row, "LIBITEM_CONTENT") = html;
                    tmpl::row_var(row, "DATA_ITEMID") = static_cast<int32_t>(r.rowId);
                    rows.push_back(std::move(row));
                }
            }
            file.get_var("LIBITEM_INFO") = rows;
        }
    } catch (...) {
        // What was set stays; the paging markers follow.
        TAV_LOG_CAUGHT("the item bank list");
    }
    // Set after the catch so that the paging controls are filled even when the query failed.
    file.get_var("CUR_PAGENO") = page;
    file.get_var("FILTER_USEDITEM") = filterHasUsed;
    // The parameter goes back in its encoded form, not as the decoded filter, so the page can send
    // it again unchanged.
    file.get_var("FILTER_TAGNAME") = tavexam::QueryText(tagName);
    file.get_var("CLS_PB") = page >= 2 ? "p_cls_enable" : "p_cls_disable";
    file.get_var("CLS_PN") = nextPage ? "p_cls_enable" : "p_cls_disable";
    return Output(file);
}

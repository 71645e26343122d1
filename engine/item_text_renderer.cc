// Item texts of unit and activity packages, rendered from list.xml, the engine form file and the
// inner template.
#include "engine/item_text_renderer.h"

#include <cstdlib>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "common/file_util.h"
#include "common/html_escape.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "engine/local_eval_engine.h"
#include "tmpl/tmpl.h"

namespace {

struct Item {
    int id = 0;
    std::string content;  // system code page
    std::string blockFlag;
    std::string contentPattern;
    std::string sentencePattern;
};

// One name inside a package folder: no separators and no parent references, so that names taken
// from callers or package files cannot reach outside the folder.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string UnitFolder(const std::string& programDir, int unitId, int unitType) {
    return programDir + "unit_zip_dl/" + std::to_string(unitType) + "/" + std::to_string(unitId);
}

std::optional<std::string> ActivityFolder(const std::string& programDir,
                                          const std::string& fileId) {
    if (!IsPlainName(fileId)) return std::nullopt;
    return programDir + "unit_zip_dl/AcitivityRes/" + fileId;
}

// Package texts reach the page as HTML.
std::string EscapeHtml(const std::string& text) { return tav::HtmlEscape(text, false); }

std::string Text(const pugi::xml_node& parent, const char* name) {
    return parent.child(name).text().as_string();
}

// Integer as the C library reads it: leading spaces and a sign, up to the first other character.
int Number(const pugi::xml_node& parent, const char* name) {
    return static_cast<int>(std::strtol(Text(parent, name).c_str(), nullptr, 10));
}

Item ReadItem(const pugi::xml_node& item) {
    Item out;
    out.id = Number(item, "itemId");
    out.content = StringUtil::Utf8ToAnsi(Text(item, "content"));
    out.blockFlag = Text(item, "isblock");
    if (item.child("tpl_cnt") && item.child("tpl_dat")) {
        out.contentPattern = StringUtil::Utf8ToAnsi(Text(item, "tpl_cnt"));
        out.sentencePattern = StringUtil::Utf8ToAnsi(Text(item, "tpl_dat"));
    }
    return out;
}

// Sentence `index` of the package's form file; the engine is left without loaded sentences.
std::string SentenceOf(const std::string& folder, const std::string& formName, int index) {
    if (!IsPlainName(formName)) return std::string();
    LocalEvalEngineLock lock;  // load, read and clear must not interleave with other engine users
    LocalEvalEngine_LoadForms((folder + "/" + formName).c_str());
    std::string sentence = LocalEvalEngine_GetSentenceText(index);
    LocalEvalEngine_ClearForms();
    return sentence;
}

bool LoadList(const std::string& folder, pugi::xml_document* doc) {
    return static_cast<bool>(doc->load_file(tav::OsPath(folder + "/list.xml").c_str()));
}

std::string RenderAll(const std::string& templatePath, const std::string& folder) {
    pugi::xml_document doc;
    if (!LoadList(folder, &doc)) return std::string();
    try {
        tmpl::template_file page(templatePath);
        tmpl::loop rows;
        const pugi::xml_node root = doc.child("xml");
        const std::string formName = Text(root, "data");
        for (pugi::xml_node node = root.child("items").child("item"); node;) {
            const Item item = ReadItem(node);
            node = node.next_sibling("item");
            const std::string sentence = SentenceOf(folder, formName, item.id);
            // The last item stands for the whole passage and is not a clause of its own.
            if (!node) break;
            tmpl::row row;
            tmpl::row_var(row, "CLAUSE_ID") = item.id;
            const std::string markup = ItemTextRenderer::MarkupClauseText(
                item.content, item.contentPattern, sentence, item.sentencePattern);
            tmpl::row_var(row, "CLAUSE_CONTENT") =
                markup.empty() ? EscapeHtml(item.content) : markup;
            tmpl::row_var(row, "CLAUSE_BREAK") = item.blockFlag == "Y" ? "<br/>" : "";
            rows.push_back(row);
        }
        page.get_var("CLAUSE_INFO") = rows;
        return page.output();
    } catch (const std::exception& e) {
        // A broken template or an unreadable include: the page shows nothing rather than failing.
        TAV_LOG_ONCE("%s: %s", templatePath.c_str(), e.what());
        return std::string();
    }
}

std::string RenderOne(const std::string& folder, int clauseId) {
    pugi::xml_document doc;
    if (!LoadList(folder, &doc)) return std::string();
    const pugi::xml_node root = doc.child("xml");
    for (pugi::xml_node node = root.child("items").child("item"); node;
         node = node.next_sibling("item")) {
        const Item item = ReadItem(node);
        if (item.id != clauseId) continue;
        const std::string sentence = SentenceOf(folder, Text(root, "data"), item.id);
        return ItemTextRenderer::MarkupClauseText(item.content, item.contentPattern, sentence,
                                                  item.sentencePattern);
    }
    return std::string();
}

}  // namespace

std::string ItemTextRenderer::GetInnerTplFmtHtml(const std::string& templatePath,
                                                 const std::string& programDir, int unitId,
                                                 int unitType) {
    if (unitType != 1 || templatePath.empty()) return std::string();
    return RenderAll(templatePath, UnitFolder(programDir, unitId, unitType));
}

std::string ItemTextRenderer::GetInnerTplFmtHtml_L2(const std::string& programDir, int unitId,
                                                    int clauseId, int unitType) {
    if (unitType != 1) return std::string();
    return RenderOne(UnitFolder(programDir, unitId, unitType), clauseId);
}

std::string ItemTextRenderer::GetActivityInnerTplFmtHtml(const std::string& templatePath,
                                                         const std::string& programDir,
                                                         const std::string& fileId) {
    const auto folder = ActivityFolder(programDir, fileId);
    if (!folder || templatePath.empty()) return std::string();
    return RenderAll(templatePath, *folder);
}

std::string ItemTextRenderer::GetActivityInnerTplFmtHtml_L2(const std::string& programDir,
                                                            const std::string& fileId,
                                                            int clauseId) {
    const auto folder = ActivityFolder(programDir, fileId);
    if (!folder) return std::string();
    return RenderOne(*folder, clauseId);
}

// Library catalogues of the three item banks.

#include <map>
#include <stdexcept>
#include <vector>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "database/table_definitions.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_itembank.h"
#include "tavurin/httpclient/httpclient_store.h"

namespace httpclient {
const ItemBankKind kListenBank{
    "/ListenLib/", "tav_listenLibCatalog",         "tav_listenLibItem",
    "ListenLib",   tabledef::tav_listenLibCatalog, tabledef::tav_listenLibItem};
const ItemBankKind kLexiconBank{
    "/LexiconLib/", "tav_lexiconLibCatalog",         "tav_lexiconLibItem",
    "LexiconLib",   tabledef::tav_lexiconLibCatalog, tabledef::tav_lexiconLibItem};
const ItemBankKind kGrammarBank{
    "/GrammarLib/", "tav_grammarLibCatalog",         "tav_grammarLibItem",
    "GrammarLib",   tabledef::tav_grammarLibCatalog, tabledef::tav_grammarLibItem};
}  // namespace httpclient

using namespace httpclient;

namespace {

struct LibCatalogEntry {
    int libId = 0;
    std::string libName, gradRange;
    int schemeId = 0;
    std::string libXml, libZip;
};

std::string Ansi(const pugi::xml_node& node, const char* child) {
    return StringUtil::Utf8ToAnsi(node.child(child).child_value());
}

rapidjson::Value AnsiString(const std::string& text, rapidjson::Document::AllocatorType& a) {
    return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a);
}

// The tags of one scheme as a compact JSON array (system code page).
std::string SchemeJson(const pugi::xml_node& scheme) {
    rapidjson::Document doc(rapidjson::kArrayType);
    for (pugi::xml_node tag : scheme.children("tag")) {
        rapidjson::Value object(rapidjson::kObjectType);
        readLibTag(tag, object, doc.GetAllocator());
        doc.PushBack(object, doc.GetAllocator());
    }
    return tavjson::Write(doc);
}

void FillRow(sql::Record& row, const LibCatalogEntry& e,
             const std::map<int, std::string>& schemes) {
    row.setString("libName", StringUtil::AnsiToUtf8(e.libName));
    row.setString("gradRange", StringUtil::AnsiToUtf8(e.gradRange));
    row.setInteger("schemeId", e.schemeId);
    row.setString("libXml", StringUtil::AnsiToUtf8(e.libXml));
    row.setString("libZip", StringUtil::AnsiToUtf8(e.libZip));
    const auto scheme = schemes.find(e.schemeId);
    row.setString("tagScheme",
                  scheme == schemes.end() ? std::string() : StringUtil::AnsiToUtf8(scheme->second));
}

// "?,?,?" for n values.
std::string Placeholders(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    return text;
}

}  // namespace

void readLibTag(const pugi::xml_node& tag, rapidjson::Value& object,
                rapidjson::Document::AllocatorType& allocator) {
    if (!object.IsObject()) object.SetObject();
    object.AddMember("name", AnsiString(Ansi(tag, "name"), allocator), allocator);
    const pugi::xml_node alias = tag.child("alias");
    if (!alias) return;
    rapidjson::Value list(rapidjson::kArrayType);
    for (pugi::xml_node alia : alias.children("alia")) {
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("alia", AnsiString(StringUtil::Utf8ToAnsi(alia.child_value()), allocator),
                        allocator);
        list.PushBack(entry, allocator);
    }
    object.AddMember("alias", list, allocator);
}

httpclient_libCatalog::httpclient_libCatalog(const std::string& baseUrl, const ItemBankKind& kind)
    : httpclient_abstract(baseUrl, 6, 20, true), kind_(kind) {}

std::string httpclient_libCatalog::getUrl() { return baseUrl_ + kind_.pathWord + "libCatalog.xml"; }

bool httpclient_libCatalog::parseReply() {
    doc_.reset();
    if (httpStatus() != 200) return false;  // an error page is no catalogue
    return doc_.load_buffer(resultText.data(), resultText.size()) && doc_.child("xml");
}

bool httpclient_libCatalog::saveLibCatalog(bool replaceAll) {
    const pugi::xml_node root = doc_.child("xml");
    if (!root) return true;
    std::map<int, std::string> schemes;
    for (pugi::xml_node scheme : root.children("tagsScheme"))
        schemes[scheme.child("schemeId").text().as_int(0)] = SchemeJson(scheme);
    std::map<int, LibCatalogEntry> libraries;
    for (pugi::xml_node lib : root.children("library")) {
        LibCatalogEntry e;
        e.libId = lib.child("libId").text().as_int(0);
        e.libName = Ansi(lib, "libName");
        e.gradRange = Ansi(lib, "gradRange");
        e.schemeId = lib.child("schemeId").text().as_int(0);
        e.libXml = Ansi(lib, "libXml");
        e.libZip = Ansi(lib, "libZip");
        libraries[e.libId] = e;
    }
    // A catalogue without libraries is taken for a broken publication, not for the removal of
    // every library with its items and downloaded files.
    if (libraries.empty()) return true;

    sql::Database& db = SystemDatabase();
    if (!db.isOpen()) return true;
    std::vector<int64_t> stale;
    try {
        sql::Transaction transaction(db);
        sql::Table catalog(db.handle(), kind_.catalogTable, kind_.catalogDefinition);
        if (!catalog.open()) return false;
        std::map<int, bool> matched;
        for (int i = 0; i < catalog.recordCount(); ++i) {
            sql::Record* row = catalog.getRecord(i);
            const sql::Value* idValue = row->getValue("libId");
            const int64_t libId = idValue ? idValue->asInteger() : 0;
            const auto listed = libraries.find(static_cast<int>(libId));
            if (replaceAll || listed == libraries.end()) {
                stale.push_back(libId);
                continue;
            }
            FillRow(*row, listed->second, schemes);  // libXml_old stays as stored
            if (!catalog.updateRecord(row)) return false;
            matched[listed->first] = true;
        }
        for (const auto& [libId, entry] : libraries) {
            if (matched.count(libId)) continue;
            sql::Record row(catalog.fields());
            row.setInteger("libId", libId);
            FillRow(row, entry, schemes);
            row.setString("libXml_old", "");
            if (!catalog.addRecord(&row)) return false;
        }
        if (!stale.empty()) {
            const std::string where = "libId in(" + Placeholders(stale.size()) + ")";
            const sql::Values ids(stale.begin(), stale.end());
            sql::Table items(db.handle(), kind_.itemTable, kind_.itemDefinition);
            if (!catalog.deleteRecords(where, ids) || !items.deleteRecords(where, ids))
                return false;
        }
        if (!transaction.tryCommit()) return false;
    } catch (const sql::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
    // The unpacked packages go only once their rows are gone for good. The folder name is the
    // decimal id, so it stays inside the bank's folder.
    HttpClientHost* host = HttpClientHost::Get();
    if (host && !host->GetAppDir().empty()) {
        const std::string bank = host->GetAppDir() + "unit_zip_dl/" + kind_.folder + "/";
        for (int64_t libId : stale) {
            const std::string folder = bank + std::to_string(libId);
            if (FileUtil::IsDirectory(folder)) FileUtil::DeletePath(folder);
        }
    }
    return true;
}

httpclient_getListenLibCatalog::httpclient_getListenLibCatalog(const std::string& baseUrl)
    : httpclient_libCatalog(baseUrl, kListenBank) {}
httpclient_getLexiconLibCatalog::httpclient_getLexiconLibCatalog(const std::string& baseUrl)
    : httpclient_libCatalog(baseUrl, kLexiconBank) {}
httpclient_getGrammarLibCatalog::httpclient_getGrammarLibCatalog(const std::string& baseUrl)
    : httpclient_libCatalog(baseUrl, kGrammarBank) {}

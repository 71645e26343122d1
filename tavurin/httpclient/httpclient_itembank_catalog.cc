// Library catalogues of the three item banks.

#include <map>
#include <vector>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_itembank.h"
#include "tavurin/httpclient/httpclient_store.h"

namespace httpclient {
// Turns a bank's catalogue XML into library rows and merges them into the system database.
// parseReply() loads the reply into doc_, libraries() reads the rows from doc_, and
// saveLibCatalog() merges them and then removes the folders of the libraries the merge reports as
// stale. parseReply() therefore has to run once the reply has arrived and before the other two.
// The bank classes at the end differ only in the ItemBankKind they hand over, which supplies the
// URL word, the local folder and the tables.
const ItemBankKind kListenBank{"/ListenLib/", "ListenLib", tavstore::ItemBank::Listen};
const ItemBankKind kLexiconBank{"/LexiconLib/", "LexiconLib", tavstore::ItemBank::Lexicon};
const ItemBankKind kGrammarBank{"/GrammarLib/", "GrammarLib", tavstore::ItemBank::Grammar};
}  // namespace httpclient

using namespace httpclient;

namespace {

std::string Ansi(const pugi::xml_node& node, const char* child) {
    return StringUtil::Utf8ToAnsi(node.child(child).child_value());
}

// Handing over the allocator makes rapidjson copy the text, so the value outlives the temporary
// string it is built from.
rapidjson::Value AnsiString(const std::string& text, rapidjson::Document::AllocatorType& a) {
    return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a);
}

// The tags of one scheme as a compact JSON array (system code page).
std::string SchemeJson(const pugi::xml_node& scheme) {
    rapidjson::Document doc(rapidjson::kArrayType);
    for (pugi::xml_node tag : scheme.children("tag")) {
        rapidjson::Value object(rapidjson::kObjectType);
        readLibTag(tag, object, doc.GetAllocator());
        // PushBack moves the value and leaves object null, which is why each tag starts with a new
        // one.
        doc.PushBack(object, doc.GetAllocator());
    }
    return tavjson::Write(doc);
}

}  // namespace

void readLibTag(const pugi::xml_node& tag, rapidjson::Value& object,
                rapidjson::Document::AllocatorType& allocator) {
    // An object that already has members keeps them: AddMember appends without looking for an
    // equal name, so a second call on one object would give it two "name" members.
    if (!object.IsObject()) object.SetObject();
    object.AddMember("name", AnsiString(Ansi(tag, "name"), allocator), allocator);
    const pugi::xml_node alias = tag.child("alias");
    if (!alias) return;
    // An alias element without alia children still yields "alias":[], which a reader can tell from
    // a tag that has no alias at all.
    rapidjson::Value list(rapidjson::kArrayType);
    for (pugi::xml_node alia : alias.children("alia")) {
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("alia", AnsiString(StringUtil::Utf8ToAnsi(alia.child_value()), allocator),
                        allocator);
        list.PushBack(entry, allocator);
    }
    object.AddMember("alias", list, allocator);
}

// kind is kept by reference and must outlive this object; the namespace-level bank constants do.
httpclient_libCatalog::httpclient_libCatalog(const std::string& baseUrl, const ItemBankKind& kind)
    : httpclient_abstract(baseUrl, 6, 20, true), kind_(kind) {}

// The path word brings its slashes on both sides: a base B gives B/ListenLib/libCatalog.xml for
// the listening bank.
std::string httpclient_libCatalog::getUrl() { return baseUrl_ + kind_.pathWord + "libCatalog.xml"; }

bool httpclient_libCatalog::parseReply() {
    // Emptied before the status test, so that after an error page libraries() finds nothing
    // instead of the catalogue of an earlier reply.
    doc_.reset();
    if (httpStatus() != 200) return false;  // an error page is no catalogue
    return doc_.load_buffer(resultText.data(), resultText.size()) && doc_.child("xml");
}

std::optional<std::vector<tavstore::LibraryRow>> httpclient_libCatalog::libraries() {
    const pugi::xml_node root = doc_.child("xml");
    if (!root) return std::nullopt;
    // All schemes are gathered before the first library is read, so a library may refer to a
    // scheme that stands after it in the file.
    std::map<int, std::string> schemes;
    for (pugi::xml_node scheme : root.children("tagsScheme"))
        schemes[scheme.child("schemeId").text().as_int(0)] = SchemeJson(scheme);
    std::map<int, tavstore::LibraryRow> byId;
    for (pugi::xml_node lib : root.children("library")) {
        tavstore::LibraryRow e;
        // A missing id reads as 0, so several libraries without one share a single entry and the
        // last of them stays.
        e.libId = lib.child("libId").text().as_int(0);
        e.libName = StringUtil::AnsiToUtf8(Ansi(lib, "libName"));
        e.gradRange = StringUtil::AnsiToUtf8(Ansi(lib, "gradRange"));
        e.schemeId = lib.child("schemeId").text().as_int(0);
        e.libXml = StringUtil::AnsiToUtf8(Ansi(lib, "libXml"));
        e.libZip = StringUtil::AnsiToUtf8(Ansi(lib, "libZip"));
        const auto scheme = schemes.find(static_cast<int>(e.schemeId));
        // An unknown scheme id leaves the text empty, whereas a known scheme without tags gives an
        // empty JSON array.
        e.tagScheme =
            scheme == schemes.end() ? std::string() : StringUtil::AnsiToUtf8(scheme->second);
        byId[static_cast<int>(e.libId)] = std::move(e);
    }
    std::vector<tavstore::LibraryRow> rows;
    for (auto& [id, lib] : byId) rows.push_back(std::move(lib));
    return rows;
}

bool httpclient_libCatalog::saveLibCatalog(bool replaceAll) {
    const auto listed = libraries();
    // A catalogue without libraries is taken for a broken publication, not for the removal of
    // every library with its items and downloaded files.
    if (!listed || listed->empty()) return true;
    sql::Database& db = SystemDatabase();
    if (!db.isOpen()) return true;
    const auto stale = tavstore::ItemBankStore(db).MergeCatalog(kind_.bank, *listed, replaceAll);
    // Leaving here keeps the files on disk: after a failed merge the rows are still stored and
    // still refer to them.
    if (!stale) return false;
    // The unpacked packages go only once their rows are gone for good. The folder name is the
    // decimal id, so it stays inside the bank's folder.
    HttpClientHost* host = HttpClientHost::Get();
    // With an empty program folder the path below would become relative to the current directory,
    // and the deletion would work there. The folder name has to end in a separator, since none is
    // added.
    if (host && !host->GetAppDir().empty()) {
        const std::string bank = host->GetAppDir() + "unit_zip_dl/" + kind_.folder + "/";
        for (int64_t libId : *stale) {
            const std::string folder = bank + std::to_string(libId);
            // Library 12 of the listening bank is unit_zip_dl/ListenLib/12. A library that was
            // never unpacked has no folder and is passed over; the outcome of the deletion does
            // not alter the result.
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

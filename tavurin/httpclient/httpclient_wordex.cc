// The word-exercise book catalogue and the practice-unit catalogue.
#include "tavurin/httpclient/httpclient_wordex.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "tavurin/httpclient/httpclient_store.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

// Loads a static XML file; an error page (any status but 200) is not the file even when it
// happens to be well-formed.
bool LoadFile(pugi::xml_document& doc, const std::string& text, long status) {
    doc.reset();
    if (status != 200) return false;
    return static_cast<bool>(doc.load_buffer(text.data(), text.size()));
}

// The version goes into a file name: everything but unreserved characters is escaped, so a
// version text can neither leave the folder nor add a query.
std::string FileNamePart(const std::string& text) { return StringUtil::UrlEscapeComponent(text); }

std::string Ansi(const pugi::xml_node& node, const char* child) {
    return StringUtil::Utf8ToAnsi(node.child(child).child_value());
}

const char* Utf8Text(const pugi::xml_node& node, const char* child) {
    return node.child(child).child_value();
}

int IntOf(const pugi::xml_node& node, const char* child) {
    return node.child(child).text().as_int(0);
}

// The lessons of one book as compact UTF-8 JSON, written from the catalogue's UTF-8 texts (a
// text in the system code page would have its trail bytes 0x5C escaped as backslashes):
// [{"lessonNo":1,"lessonName":"..","unitList":[{"unitNo":1,"unitName":"..","zipFile":".."}]}]
std::string LessonListJson(const pugi::xml_node& book) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (pugi::xml_node lesson : book.child("lessonList").children("lesson")) {
        writer.StartObject();
        writer.Key("lessonNo");
        writer.Int(IntOf(lesson, "lessonNo"));
        writer.Key("lessonName");
        writer.String(Utf8Text(lesson, "lessonName"));
        writer.Key("unitList");
        writer.StartArray();
        for (pugi::xml_node unit : lesson.child("unitList").children("unit")) {
            writer.StartObject();
            writer.Key("unitNo");
            writer.Int(IntOf(unit, "unitNo"));
            writer.Key("unitName");
            writer.String(Utf8Text(unit, "unitName"));
            writer.Key("zipFile");
            writer.String(Utf8Text(unit, "zipFile"));
            writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
    }
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

httpclient_getWordExVersion::httpclient_getWordExVersion(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, true) {}

std::string httpclient_getWordExVersion::getUrl() { return baseUrl_ + "/WordExLib/version.xml"; }

bool httpclient_getWordExVersion::parseReply() {
    return LoadFile(doc_, resultText, httpStatus()) && doc_.child("xml").child("version");
}

std::string httpclient_getWordExVersion::getVersion() {
    return StringUtil::Utf8ToAnsi(doc_.child("xml").child("version").child_value());
}

httpclient_getWordExBookCatalog::httpclient_getWordExBookCatalog(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, true) {}

void httpclient_getWordExBookCatalog::setParams(const std::string& version) { version_ = version; }

std::string httpclient_getWordExBookCatalog::getUrl() {
    return baseUrl_ + "/WordExLib/" + "bookCatalog@" +
           FileNamePart(StringUtil::AnsiToUtf8(version_)) + ".xml";
}

bool httpclient_getWordExBookCatalog::parseReply() {
    return LoadFile(doc_, resultText, httpStatus()) && doc_.child("xml");
}

std::vector<tavstore::WordExBookRow> httpclient_getWordExBookCatalog::books() {
    std::vector<tavstore::WordExBookRow> books;
    for (pugi::xml_node book : doc_.child("xml").children("book")) {
        books.push_back({IntOf(book, "bookId"), StringUtil::AnsiToUtf8(Ansi(book, "bookName")),
                         LessonListJson(book)});
    }
    return books;
}

bool httpclient_getWordExBookCatalog::saveWordExBookCatalog(bool clearFirst) {
    const pugi::xml_node root = doc_.child("xml");
    if (!root) return true;
    sql::Database& db = SystemDatabase();
    if (!db.isOpen()) return true;
    // A catalogue without books (a cut or empty file behind a good status) would empty the
    // pupil's word-exercise books; it is refused, the old books and version stay, and the
    // next synchronisation fetches the catalogue again.
    if (!root.child("book")) return false;
    try {
        // The version is written with the books, so a failure leaves neither: the next
        // synchronisation finds the old version and fetches the catalogue again.
        return tavstore::CatalogueStore(db).SaveWordExBooks(books(), clearFirst,
                                                            StringUtil::AnsiToUtf8(version_));
    } catch (const std::exception&) {
        TAV_LOG_CAUGHT("the word-exercise catalogue");
        return false;
    }
}

httpclient_partlist::httpclient_partlist(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_partlist::setParams(const std::string& sessionKey, const std::string& timestamp,
                                    const std::string& pageNum) {
    sessionKey_ = sessionKey;
    timestamp_ = timestamp;
    pageNum_ = pageNum;
}

std::string httpclient_partlist::getUrl() {
    return baseUrl_ + "tavurinweb/index/partlist.do" + "?" +
           FormText()
               .add("sessionKey", sessionKey_)
               .add("timestamp", timestamp_)
               .add("pageNum", pageNum_)
               .str();
}

bool httpclient_partlist::isDataResultTrue() { return IsDataResultTrue(replyJson()); }

int httpclient_partlist::getTotalPage() {
    return isDataResultTrue() ? TotalPageOf(replyJson()) : -1;
}

std::string httpclient_partlist::getTimestamp() {
    if (!isDataResultTrue()) return std::string();
    const JsonValue* stamp = DataMember(replyJson(), "timestamp");
    return stamp && stamp->IsString() ? std::string(stamp->GetString(), stamp->GetStringLength())
                                      : std::string();
}

std::optional<std::vector<tavstore::PartAbcUnitRow>> httpclient_partlist::units() {
    if (!isDataResultTrue()) return std::nullopt;
    const JsonValue* list = DataMember(replyJson(), "unitList");
    if (!list || !list->IsArray()) return std::nullopt;
    std::vector<tavstore::PartAbcUnitRow> units;
    for (const JsonValue& e : list->GetArray()) {
        tavstore::PartAbcUnitRow unit;
        unit.unitId = GetInt64(e, "unitId", 0);
        unit.unitType = GetInt64(e, "unitType");
        unit.unitName = StringUtil::AnsiToUtf8(GetString(e, "unitName"));
        unit.picurl = StringUtil::AnsiToUtf8(GetString(e, "picurl"));
        unit.gradeName = StringUtil::AnsiToUtf8(GetString(e, "gradeName"));
        unit.content = StringUtil::AnsiToUtf8(GetString(e, "content"));
        unit.zipFile = StringUtil::AnsiToUtf8(GetString(e, "zipFile"));
        unit.isDel = GetBool(e, "isDel", false);
        unit.isFilter = GetInt(e, "isOpen", 0);
        units.push_back(std::move(unit));
    }
    return units;
}

bool httpclient_partlist::savePartAbcCatalog(bool clearFirst) {
    try {
        const auto list = units();
        return list && tavstore::CatalogueStore(UserDatabase()).SavePartAbcUnits(*list, clearFirst);
    } catch (const std::exception&) {
        TAV_LOG_CAUGHT("the part list");
        return false;  // a reply value the JSON library refused
    }
}

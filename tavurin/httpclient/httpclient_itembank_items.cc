// Item files of the item-bank libraries.
#include <map>
#include <vector>

#include "common/string_util.h"
#include "database/sql_database.h"
#include "tavurin/httpclient/httpclient_itembank.h"
#include "tavurin/httpclient/httpclient_store.h"

using namespace httpclient;

namespace {

// "@a@@b@" becomes "a@b": empty pieces are dropped.
std::string NormaliseTags(const std::string& tags) {
    std::string out;
    size_t start = 0;
    // The bound includes size() so that the last piece is handled even without a closing '@'. For
    // "@a@@b@" start takes the values 0, 1, 3, 4 and 6; only 1 and 4 give a non-empty piece, and
    // the next start, 7, ends the loop.
    while (start <= tags.size()) {
        size_t end = tags.find('@', start);
        if (end == std::string::npos) end = tags.size();
        if (end > start) {
            if (!out.empty()) out += '@';
            out.append(tags, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

std::string Text(const pugi::xml_node& node, const char* child) {
    return node.child(child).child_value();
}

}  // namespace

// An item file passes through in this order: setParams() names the library and path, getUrl() uses
// the path, parseReply() loads doc_, and saveLibItems() checks the file's library id before it
// merges what items() reads. kind is held by reference and must outlive the object.
httpclient_libItems::httpclient_libItems(const std::string& baseUrl, const ItemBankKind& kind)
    : httpclient_abstract(baseUrl, 6, 20, true), kind_(kind) {}

void httpclient_libItems::setParams(int libId, const std::string& itemXml) {
    libId_ = libId;
    itemXml_ = itemXml;
}

std::string httpclient_libItems::getUrl() { return baseUrl_ + itemXml_; }

bool httpclient_libItems::parseReply() {
    // Cleared first, so an error page cannot leave the items of an earlier library to be saved
    // under the current libId_.
    doc_.reset();
    if (httpStatus() != 200) return false;  // an error page is no item file
    return doc_.load_buffer(resultText.data(), resultText.size()) && doc_.child("xml");
}

std::optional<std::vector<tavstore::LibraryItemRow>> httpclient_libItems::items() {
    const pugi::xml_node root = doc_.child("xml");
    if (!root) return std::nullopt;
    // By book id, then by item id: a later book or item of the same id replaces the earlier.
    std::map<int, std::map<std::string, tavstore::LibraryItemRow>> books;
    for (pugi::xml_node book : root.children("book")) {
        const int bookId = book.child("bookId").text().as_int(0);
        // Each book element fills its own map, so a repeated book id replaces the whole earlier
        // book: items found only in the earlier one are dropped, not mixed in.
        std::map<std::string, tavstore::LibraryItemRow> entry;
        for (pugi::xml_node item : book.child("list").children("item")) {
            tavstore::LibraryItemRow value;
            // The row gets the requested id, not one read from the file; saveLibItems() has
            // compared the two beforehand.
            value.libId = libId_;
            value.bookId = bookId;
            value.bookName = Text(book, "bookName");
            value.itemId = Text(item, "itemId");
            value.itemCnt = Text(item, "itemCnt");
            value.itemMp3 = Text(item, "itemMp3");
            value.itemTags = NormaliseTags(Text(item, "itemTags"));
            // Item ids are compared as text, so "10" comes before "9". Items without an id share
            // the empty key, and the last one stays.
            entry[value.itemId] = std::move(value);
        }
        books[bookId] = std::move(entry);
    }
    std::vector<tavstore::LibraryItemRow> rows;
    for (auto& [bookId, entry] : books)
        for (auto& [itemId, item] : entry) rows.push_back(std::move(item));
    return rows;
}

bool httpclient_libItems::saveLibItems(bool replaceAll) {
    const pugi::xml_node root = doc_.child("xml");
    // With no item file loaded there is nothing to merge, which counts as success and leaves the
    // stored items alone.
    if (!root) return true;
    // A file that names another library would replace this library's items with that one's;
    // one that names none is taken for the library asked for.
    const pugi::xml_node named = root.child("libId");
    // With library 7 requested, a file naming 8 is refused. A libId element that is present but
    // empty reads as 0 and is refused too, unless 0 was requested.
    if (named && named.text().as_int(0) != libId_) return false;
    const auto listed = items();
    sql::Database& db = SystemDatabase();
    // Only a missing item file stops here. A file with a top element but no books gives an empty
    // list, which does go on to the merge, unlike an empty catalogue in saveLibCatalog().
    if (!listed || !db.isOpen()) return true;
    return tavstore::ItemBankStore(db).MergeItems(kind_.bank, libId_, *listed, replaceAll);
}

httpclient_getListenLibItems::httpclient_getListenLibItems(const std::string& baseUrl)
    : httpclient_libItems(baseUrl, kListenBank) {}
httpclient_getLexiconLibItems::httpclient_getLexiconLibItems(const std::string& baseUrl)
    : httpclient_libItems(baseUrl, kLexiconBank) {}
httpclient_getGrammarLibItems::httpclient_getGrammarLibItems(const std::string& baseUrl)
    : httpclient_libItems(baseUrl, kGrammarBank) {}

// Item files of the item-bank libraries.
#include <map>
#include <stdexcept>
#include <vector>

#include "common/string_util.h"
#include "database/sql.h"
#include "tavurin/httpclient/httpclient_itembank.h"
#include "tavurin/httpclient/httpclient_store.h"

using namespace httpclient;

namespace {

struct LibItem {
    std::string itemCnt, itemMp3, itemTags;  // UTF-8, as the file has them
    bool stored = false;
};

struct LibBook {
    std::string bookName;
    std::map<std::string, LibItem> items;  // by itemId
};

// "@a@@b@" becomes "a@b": empty pieces are dropped.
std::string NormaliseTags(const std::string& tags) {
    std::string out;
    size_t start = 0;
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

std::string Stored(const sql::Record& row, const char* column) {
    const sql::Value* v = row.getValue(column);
    return v && !v->isNull() ? v->asString() : std::string();
}

std::string Placeholders(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    return text;
}

}  // namespace

httpclient_libItems::httpclient_libItems(const std::string& baseUrl, const ItemBankKind& kind)
    : httpclient_abstract(baseUrl, 6, 20, true), kind_(kind) {}

void httpclient_libItems::setParams(int libId, const std::string& itemXml) {
    libId_ = libId;
    itemXml_ = itemXml;
}

std::string httpclient_libItems::getUrl() { return baseUrl_ + itemXml_; }

bool httpclient_libItems::parseReply() {
    doc_.reset();
    if (httpStatus() != 200) return false;  // an error page is no item file
    return doc_.load_buffer(resultText.data(), resultText.size()) && doc_.child("xml");
}

bool httpclient_libItems::saveLibItems(bool replaceAll) {
    const pugi::xml_node root = doc_.child("xml");
    if (!root) return true;
    // A file that names another library would replace this library's items with that one's;
    // one that names none is taken for the library asked for.
    const pugi::xml_node named = root.child("libId");
    if (named && named.text().as_int(0) != libId_) return false;

    std::map<int, LibBook> books;
    for (pugi::xml_node book : root.children("book")) {
        LibBook entry;
        entry.bookName = Text(book, "bookName");
        for (pugi::xml_node item : book.child("list").children("item")) {
            LibItem value;
            value.itemCnt = Text(item, "itemCnt");
            value.itemMp3 = Text(item, "itemMp3");
            value.itemTags = NormaliseTags(Text(item, "itemTags"));
            entry.items[Text(item, "itemId")] = value;
        }
        books[book.child("bookId").text().as_int(0)] = std::move(entry);
    }

    sql::Database& db = SystemDatabase();
    if (!db.isOpen()) return true;
    try {
        sql::Transaction transaction(db);
        sql::Table table(db.handle(), kind_.itemTable, kind_.itemDefinition);
        if (!table.open("libId == ?", sql::Values{libId_})) return false;
        std::vector<int64_t> stale;
        for (int i = 0; i < table.recordCount(); ++i) {
            sql::Record* row = table.getRecord(i);
            const int64_t id = row->getKeyIdValue() ? row->getKeyIdValue()->asInteger() : 0;
            const sql::Value* bookValue = row->getValue("bookId");
            const auto book = books.find(bookValue ? static_cast<int>(bookValue->asInteger()) : 0);
            const std::string itemId = Stored(*row, "itemId");
            LibItem* item = nullptr;
            if (!replaceAll && book != books.end()) {
                const auto found = book->second.items.find(itemId);
                if (found != book->second.items.end() && !found->second.stored)
                    item = &found->second;
            }
            if (!item) {
                stale.push_back(id);
                continue;
            }
            // The _old columns name the files present locally and hitCount is the pupil's:
            // both stay as stored.
            row->setString("bookName", book->second.bookName);
            row->setString("itemCnt", item->itemCnt);
            row->setString("itemMp3", item->itemMp3);
            row->setString("itemTags", item->itemTags);
            if (!table.updateRecord(row)) return false;
            item->stored = true;
        }
        for (auto& [bookId, book] : books) {
            for (auto& [itemId, item] : book.items) {
                if (item.stored) continue;
                sql::Record row(table.fields());
                row.setInteger("libId", libId_);
                row.setInteger("bookId", bookId);
                row.setString("bookName", book.bookName);
                row.setString("itemId", itemId);
                row.setString("itemCnt", item.itemCnt);
                row.setString("itemMp3", item.itemMp3);
                row.setString("itemCnt_old", "");
                row.setString("itemMp3_old", "");
                row.setInteger("hitCount", 0);
                row.setString("itemTags", item.itemTags);
                if (!table.addRecord(&row)) return false;
                item.stored = true;
            }
        }
        if (!stale.empty() && !table.deleteRecords("_ID in(" + Placeholders(stale.size()) + ")",
                                                   sql::Values(stale.begin(), stale.end()))) {
            return false;
        }
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

httpclient_getListenLibItems::httpclient_getListenLibItems(const std::string& baseUrl)
    : httpclient_libItems(baseUrl, kListenBank) {}
httpclient_getLexiconLibItems::httpclient_getLexiconLibItems(const std::string& baseUrl)
    : httpclient_libItems(baseUrl, kLexiconBank) {}
httpclient_getGrammarLibItems::httpclient_getGrammarLibItems(const std::string& baseUrl)
    : httpclient_libItems(baseUrl, kGrammarBank) {}

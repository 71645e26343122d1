#pragma once
// ItemBankStore: the three self-study item banks of sys.db (listening, lexicon, grammar), each
// a library catalogue (tav_*LibCatalog) and the items of its libraries (tav_*LibItem).
//
// Every path column has a twin ending in "_old" naming what is present locally (empty: not
// downloaded); the merges of the server's files write only the plain columns of stored rows,
// so a row whose plain and _old columns differ is known to be changed on the server.
//
// Thread safety: made on the stack over an opened database by the thread that uses it; each
// operation holds the connection's lock (a writing one in one transaction) while it runs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"

namespace tavstore {

enum class ItemBank { Listen, Lexicon, Grammar };

// One library of a catalogue; texts in UTF-8.
struct LibraryRow {
    int64_t rowId = 0;  // _ID, given by the store
    int64_t libId = 0;
    std::string libName, gradRange;  // gradRange: grade codes ("g1".."g12") joined by ","
    int64_t schemeId = 0;
    std::string libXml, libZip;
    std::string tagScheme;   // the tags of the library's scheme as JSON text
    std::string libXml_old;  // read only: the merges keep it, an import sets it

    bool operator==(const LibraryRow&) const = default;
};

// One item of a library; texts in UTF-8.
struct LibraryItemRow {
    int64_t rowId = 0;  // _ID, given by the store
    int64_t libId = 0;
    int64_t bookId = 0;
    std::string bookName, itemId, itemCnt, itemMp3;
    std::string itemTags;  // tag paths joined by "@"
    // Read only: the merges keep them, an import and the downloads set them.
    std::string itemCnt_old, itemMp3_old;
    int64_t hitCount = 0;

    bool operator==(const LibraryItemRow&) const = default;
};

// Which item file of an item was downloaded.
enum class ItemFile { Content, Audio };

// The items a page shows: of the libraries given, present locally, optionally only those with
// one of the tags, only unused ones, least used first; a window of the rows.
struct ItemQuery {
    std::vector<int64_t> libIds;
    std::vector<std::string> tags;
    bool unusedOnly = false;
    bool leastUsedFirst = false;
    int64_t offset = 0;
    int64_t limit = 0;
};

class ItemBankStore {
  public:
    explicit ItemBankStore(sql::Database& db) : db_(db) {}

    // Merges the server's catalogue (libraries with distinct ids) in one transaction: listed
    // libraries are updated (their libXml_old kept) or inserted (libXml_old empty), libraries no
    // longer listed are deleted with their items; with replaceAll every stored library counts as
    // no longer listed. The ids of the deleted libraries, or none when a statement failed or
    // the database is closed (nothing kept).
    std::optional<std::vector<int64_t>> MergeCatalog(ItemBank bank,
                                                     const std::vector<LibraryRow>& libraries,
                                                     bool replaceAll);
    // Merges the server's item file of one library (items with distinct book and item ids, in
    // the order new ones are inserted) in one transaction: listed items are updated (their _old
    // columns and hitCount kept) or inserted, the library's rows no longer listed are deleted;
    // with replaceAll every stored row of the library is replaced. False (nothing kept) when a
    // statement fails or the database is closed.
    bool MergeItems(ItemBank bank, int64_t libId, const std::vector<LibraryItemRow>& items,
                    bool replaceAll);

    struct ImportOutcome {
        bool stored = false;  // the items were replaced and committed
        bool marked = false;  // and the library's catalogue row was marked imported
    };
    // Replaces the library's items by those of an installed package (marked present: itemCnt_old
    // = itemCnt) and marks its catalogue row imported (libXml_old = libXml), in one transaction.
    ImportOutcome ImportItems(ItemBank bank, int64_t libId,
                              const std::vector<LibraryItemRow>& items);
    // Marks a downloaded file of the item present (its _old column takes the plain one).
    bool MarkItemFilePresent(ItemBank bank, int64_t rowId, ItemFile file);
    // Adds one to the item's use count; false when no such item or the write fails.
    bool AddItemUse(ItemBank bank, int64_t rowId);
    // Marks files of the item no longer present (their _old columns emptied), so that they
    // are downloaded again; false when no such item or the write fails.
    bool ForgetItemFiles(ItemBank bank, int64_t rowId, bool content, bool audio);
    // Marks the library's stored item list current (libXml_old = libXml): the items of
    // `libXml` were merged. False when no such library row or the write fails.
    bool MarkItemListCurrent(ItemBank bank, int64_t rowId, const std::string& libXml);

    // Every library of the catalogue, every item of the bank, in stored order (none when the
    // table is missing or unreadable).
    std::vector<LibraryRow> Libraries(ItemBank bank);
    std::vector<LibraryItemRow> Items(ItemBank bank);
    std::optional<LibraryItemRow> FindItem(ItemBank bank, int64_t rowId);
    // The items of one library whose content is present locally, in stored order.
    std::vector<LibraryItemRow> PresentItemsOf(ItemBank bank, int64_t libId);
    // The number of items of these libraries whose content is present locally.
    int CountPresentItems(ItemBank bank, const std::vector<int64_t>& libIds);
    // The items a page asks for (see ItemQuery), in stored or use order.
    std::vector<LibraryItemRow> PresentItems(ItemBank bank, const ItemQuery& query);

  private:
    sql::Database& db_;
};

}  // namespace tavstore

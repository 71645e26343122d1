// Library packages: a whole library's item file read into its item table, and single item
// files marked as present.
#include <optional>
#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/item_bank_store.h"
#include "tavurin/bindings/package_import.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"

namespace tavimport {

namespace {

// The item bank of an installed library package's kind.
std::optional<tavstore::ItemBank> BankOf(const std::string& kind) {
    if (kind == "ListenLib") return tavstore::ItemBank::Listen;
    if (kind == "LexiconLib") return tavstore::ItemBank::Lexicon;
    if (kind == "GrammarLib") return tavstore::ItemBank::Grammar;
    return std::nullopt;
}

// Split leaves out empty pieces, so stray separators vanish: "@verb@@past@" becomes "verb@past",
// and a text of separators alone becomes an empty string.
std::string JoinTags(const std::string& tags) {
    std::string out;
    for (const std::string& piece : StringUtil::Split(tags, "@", false)) {
        if (!out.empty()) out += "@";
        out += piece;
    }
    return out;
}

}  // namespace

// The item file is parsed and its rows are gathered in memory before ImportItems runs, so a
// missing or unreadable file leaves the item table as it was. ImportPackage calls this after the
// package folder is in place, because the file is read from there.
std::string ImportLibrary(TavRunner& runner, const std::string& packageFolder,
                          const std::string& parasExt) {
    const LibraryDescription lib = ParseLibraryDescription(parasExt);
    const std::optional<tavstore::ItemBank> bank = lib.valid ? BankOf(lib.kind) : std::nullopt;
    if (!bank) return tavnames::kStatusError;
    // The description's third piece names the item file; ParseLibraryDescription accepts it only
    // as a single path component, which keeps this path directly inside the package folder.
    const std::string itemFile = packageFolder + "/" + lib.third;
    if (!FileUtil::FileExists(itemFile)) return tavnames::kStatusError;
    pugi::xml_document doc;
    if (!doc.load_file(tav::OsPath(itemFile).c_str())) return tavnames::kStatusError;
    const pugi::xml_node xml = doc.child("xml");
    if (!xml) return tavnames::kStatusError;
    sql::Database& db = runner.OpenSystemDatabase();
    if (!db.isOpen()) return tavnames::kStatusError;
    // The library id comes from the file itself, not from the number in the description; a missing
    // or non-numeric element reads as 0.
    const int64_t libId = xml.child("libId").text().as_llong(0);
    std::vector<tavstore::LibraryItemRow> items;
    for (pugi::xml_node book = xml.child("book"); book; book = book.next_sibling("book")) {
        const pugi::xml_node list = book.child("list");
        // A book without a list contributes no rows, and the books after it are still read.
        if (!list) continue;
        const int64_t bookId = book.child("bookId").text().as_llong(0);
        const std::string bookName = book.child("bookName").text().as_string("");
        for (pugi::xml_node item = list.child("item"); item; item = item.next_sibling("item")) {
            tavstore::LibraryItemRow row;
            row.bookId = bookId;
            row.bookName = bookName;
            row.itemId = item.child("itemId").text().as_string("");
            row.itemCnt = item.child("itemCnt").text().as_string("");
            row.itemMp3 = item.child("itemMp3").text().as_string("");
            row.itemTags = JoinTags(item.child("itemTags").text().as_string(""));
            items.push_back(std::move(row));
        }
    }
    // One transaction holds the connection's lock, so two imports never mix their rows; a
    // failure rolls everything back and the earlier rows stay.
    const auto outcome = tavstore::ItemBankStore(db).ImportItems(*bank, libId, items);
    // Success depends on the catalogue row having been marked, not just on the rows having been
    // written.
    return outcome.marked ? tavnames::kStatusOk : tavnames::kStatusError;
}

void RefreshLibraryItem(TavRunner& runner, int32_t unitType, int32_t unitId,
                        const std::string& downloaded, const std::string& parasExt) {
    const LibraryDescription lib = ParseLibraryDescription(parasExt);
    if (unitType == 32) {
        const std::string name = StringUtil::GetFileNameFromPath(downloaded);
        if (!ContainsMp3(name)) return;
        // Swaps the four-character extension, so "12.mp3" is decoded into "12.wav" in the same
        // folder.
        const std::string wav = downloaded.substr(0, downloaded.size() - 4) + ".wav";
        const bool converted =
            FileUtil::FileExists(downloaded) && runner.DecodeMp3ToWav(downloaded, wav) != -1;
        // The MP3 goes whether or not decoding worked. After a failure the return below leaves the
        // row unmarked, so it never claims audio that has no WAV.
        FileUtil::DeletePath(downloaded);
        if (!converted) return;
    }
    const std::optional<tavstore::ItemBank> bank = lib.valid ? BankOf(lib.kind) : std::nullopt;
    // For type 32 the conversion above has already happened by now; an unknown library kind merely
    // leaves no row to mark. The unit id is widened before it is negated, so even the smallest
    // 32-bit value cannot overflow: unit id -57 marks row 57.
    if (!bank) return;
    // The item's row id is the negated unit id of its download.
    tavstore::ItemBankStore(runner.OpenSystemDatabase())
        .MarkItemFilePresent(
            *bank, -static_cast<int64_t>(unitId),
            unitType == 31 ? tavstore::ItemFile::Content : tavstore::ItemFile::Audio);
}

}  // namespace tavimport

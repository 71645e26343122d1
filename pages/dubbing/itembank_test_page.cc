// The item bank's test page, one item as a test, compiled apart from the list pages so that each
// long Render is optimised on its own.
#include <optional>
#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/item_bank_store.h"
#include "pages/dubbing/itembank_items.h"
#include "pages/dubbing/itembank_pages.h"
#include "pages/exam/exam_support.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;
using tavitembank::Bank;
using tavitembank::BankTables;
using tavitembank::IsPictureOption;
using tavitembank::ItemFile;
using tavitembank::ItemText;
using tavitembank::NodeText;
using tavitembank::PictureOption;
using tavitembank::TablesOf;

ItemBankTestPage::ItemBankTestPage(const std::string& templatePath, TavRunner& runner, Bank bank)
    : TemplatePage(templatePath, runner), bank_(bank) {}

// Fills the template in stages: the item id, then the library, book and audio markers from the
// item's row, then the question from its XML file. Each stage sets its markers as soon as it has
// them, so a later failure does not undo earlier ones.
std::string ItemBankTestPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const int32_t itemId = tavpages::AtoiText(tavpages::Param(params, "libItemID"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // Set before the try block, so it is filled even when the database can't be read.
    file.get_var("LIBITEM_ID") = itemId;
    try {
        const BankTables t = TablesOf(bank_);
        tavstore::ItemBankStore store(runner.OpenSystemDatabase());
        // Declared outside the item test so that an unknown item or an unreadable file still gives
        // the template an empty option list.
        tmpl::loop options;
        const std::optional<tavstore::LibraryItemRow> r = store.FindItem(t.bank, itemId);
        if (r) {
            const int32_t libId = static_cast<int32_t>(r->libId);
            const int32_t bookId = static_cast<int32_t>(r->bookId);
            file.get_var("LIB_ID") = libId;
            file.get_var("BOOK_ID") = bookId;
            // Grammar has no audio folder, so none of the audio markers are set for it.
            if (t.audioFolder) {
                const std::string mp3 = StringUtil::Utf8ToAnsi(r->itemMp3);
                const std::string mp3Old = StringUtil::Utf8ToAnsi(r->itemMp3_old);
                // The stored value may carry a path; only its last part names the local file. For
                // a lexicon item of library 3, book 7 with a file "u1.mp3" the result is
                // "LexiconLib/3/7/mp3/u1.wav" below unit_zip_dl.
                const std::string wav = tavitembank::WavName(StringUtil::GetFileNameFromPath(mp3));
                const std::string folder = std::string(t.audioFolder) + "/" +
                                           std::to_string(libId) + "/" + std::to_string(bookId) +
                                           "/mp3/";
                // A name that is not a single path component could lead out of the folder. It is
                // then left out of the play address and the file counts as not present.
                const bool wavSafe = FileUtil::IsSingleComponent(wav);
                // A word without a recording gets empty addresses instead of a bare host and
                // folder.
                if (bank_ == Bank::Lexicon && mp3.empty()) {
                    file.get_var("MP3_DOWNLOADURL") = "";
                    file.get_var("MP3_PLAYURL") = "";
                } else {
                    file.get_var("MP3_DOWNLOADURL") = HtmlText(runner.GetResourceHost() + mp3);
                    file.get_var("MP3_PLAYURL") =
                        HtmlText("../unit_zip_dl/" + folder + (wavSafe ? wav : ""));
                }
                const std::string local = runner.GetAppDir() + "unit_zip_dl/" + folder + wav;
                const bool present =
                    wavSafe && FileUtil::FileExists(local) && !FileUtil::IsDirectory(local);
                // With the WAV on disk, the store is told so unless the item's old MP3 value is
                // already non-empty and equal to the current one. This keeps repeated views from
                // marking the same file again.
                if (present && (mp3Old.empty() || mp3Old != mp3))
                    store.MarkItemFilePresent(t.bank, itemId, tavstore::ItemFile::Audio);
                file.get_var("MP3_FILE_STATUS") = present ? 1 : 0;
            }
            const std::string path = ItemFile(runner, StringUtil::Utf8ToAnsi(r->itemCnt));
            pugi::xml_document doc;
            // The tests run left to right, so only an existing regular file with an accepted path
            // is loaded. Any miss gives a null node, which skips the question part. The node is a
            // handle into doc, so doc has to outlive it.
            const pugi::xml_node root = !path.empty() && FileUtil::FileExists(path) &&
                                                !FileUtil::IsDirectory(path) &&
                                                doc.load_file(path.c_str())
                                            ? doc.child("xml")
                                            : pugi::xml_node();
            if (root) {
                file.get_var("LIBITEM_ANSWER") = HtmlText(NodeText(root, "answer"));
                // Only the grammar bank shows an analysis; an empty one is replaced by a short
                // "none" text.
                if (bank_ == Bank::Grammar) {
                    const std::string analysis = NodeText(root, "analysis");
                    file.get_var("LIBITEM_ANSWERTIP") = analysis.empty()
                                                            ? tavpages::Ansi("(无)")
                                                            : tavexam::FormattedHtmlText(analysis);
                }
                file.get_var("LIBITEM_CONTENT") = ItemText(NodeText(root, "content"));
                // One row serves all options: both variables are assigned on every pass and
                // push_back takes a copy, so nothing of the previous option remains.
                tmpl::row row;
                for (const pugi::xml_node& option : root.child("options").children("option")) {
                    const std::string text = NodeText(option, "text");
                    const std::string value = NodeText(option, "value");
                    // Lexicon texts are either pictures or wrapped in <pre>; the other banks get
                    // the bare text.
                    if (bank_ != Bank::Lexicon) {
                        tmpl::row_var(row, "LIBITEM_TEXT") = ItemText(text);
                    } else if (IsPictureOption(bank_, text)) {
                        tmpl::row_var(row, "LIBITEM_TEXT") = PictureOption(value, text);
                    } else {
                        tmpl::row_var(row, "LIBITEM_TEXT") =
                            "<pre style=\"margin:0;\">" + ItemText(text) + "</pre>";
                    }
                    tmpl::row_var(row, "LIBITEM_VALUE") = HtmlText(value);
                    options.push_back(row);
                }
            }
        }
        file.get_var("LIBITEM_OPTION") = options;
    } catch (...) {
        // Markers set so far stay.
        TAV_LOG_CAUGHT("the item bank test");
    }
    return Output(file);
}

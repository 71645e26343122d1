// binding_syncbookexerciselist: "JsExt.SyncBookExerciseList" refreshes the books that have
// exercise questions (tav_bookexercise); [true] when the list was fetched and stored.
// binding_syncbooklist: "JsExt.SyncBookList", once per run of the program (until a clean-up
// clears the flag), refreshes the word-exercise catalogue when its version changed and the
// catalogues of the three item libraries, and fetches again the item lists of libraries whose
// items were fetched before and have changed since. Each stage stands alone: a failed one does
// not stop the next. Answered [false] when done (the answer only ends the page's wait).
#include <exception>
#include <memory>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "database/stores/item_bank_store.h"
#include "database/stores/store_transaction.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_book.h"
#include "tavurin/httpclient/httpclient_itembank.h"
#include "tavurin/httpclient/httpclient_wordex.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_syncbookexerciselist {

namespace {

bool SyncBookExercises(TavRunner& runner) {
    // Logs in again first when the session key was dropped; the request sends nothing of it,
    // nor a time stamp or page.
    runner.GetSessionKey();
    httpclient_getExamQuestionExistBook q(runner.GetServerBaseUrl());
    if (!q.doRequest() || !q.parseReply() || !q.saveBookExercise(true)) return false;
    runner.SetBookExerciseTimeStamp(q.getTimestamp());
    return true;
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation("JsExt.SyncBookExerciseList", tavbinding::RunOn::kFileThread,
                     tavbinding::AnyShape(), [this](const tavbinding::Request& r, bool) {
                         r.ReplyBool(SyncBookExercises(this->runner()));
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_syncbookexerciselist

namespace binding_syncbooklist {

namespace {

void SyncWordExCatalog(TavRunner& runner) {
    const std::string host = runner.GetResourceHost();
    httpclient_getWordExVersion versionRequest(host);
    if (!versionRequest.doRequest() || !versionRequest.parseReply()) return;
    const std::string version = versionRequest.getVersion();
    if (version.empty()) return;
    if (!tavstore::CatalogueStore(runner.OpenSystemDatabase()).IsWordExCatalogueDue(version))
        return;
    httpclient_getWordExBookCatalog catalog(host);
    catalog.setParams(version);
    if (catalog.doRequest() && catalog.parseReply()) catalog.saveWordExBookCatalog(true);
}

template <typename CatalogRequest, typename ItemsRequest>
void SyncItemLibrary(TavRunner& runner, const ItemBankKind& kind) {
    const std::string host = runner.GetResourceHost();
    CatalogRequest catalog(host);
    if (catalog.doRequest() && catalog.parseReply()) catalog.saveLibCatalog(false);
    tavstore::ItemBankStore store(runner.OpenSystemDatabase());
    for (const tavstore::LibraryRow& row : store.Libraries(kind.bank)) {
        const std::string libXml = StringUtil::Utf8ToAnsi(row.libXml);
        const std::string libXmlOld = StringUtil::Utf8ToAnsi(row.libXml_old);
        // Never fetched, or already the catalogue's current list.
        if (libXmlOld.empty() || libXmlOld == libXml) continue;
        ItemsRequest items(host);
        items.setParams(static_cast<int>(row.libId), libXml);
        if (!items.doRequest() || !items.parseReply()) continue;
        if (items.saveLibItems(false))
            store.MarkItemListCurrent(kind.bank, row.rowId, StringUtil::AnsiToUtf8(libXml));
    }
}

// Runs one stage while the pass is still due; whatever it throws ends only that stage.
template <typename Stage>
void RunStage(TavRunner& runner, Stage&& stage) {
    if (runner.IsBookListSynced()) return;
    try {
        stage();
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
    } catch (const std::exception&) {
        TAV_LOG_CAUGHT("a stage of the book list synchronisation");
    }
}

void SyncBookList(TavRunner& runner) {
    if (runner.IsBookListSynced()) return;
    RunStage(runner, [&runner] { SyncWordExCatalog(runner); });
    RunStage(runner, [&runner] {
        SyncItemLibrary<httpclient_getListenLibCatalog, httpclient_getListenLibItems>(
            runner, httpclient::kListenBank);
    });
    RunStage(runner, [&runner] {
        SyncItemLibrary<httpclient_getLexiconLibCatalog, httpclient_getLexiconLibItems>(
            runner, httpclient::kLexiconBank);
    });
    RunStage(runner, [&runner] {
        SyncItemLibrary<httpclient_getGrammarLibCatalog, httpclient_getGrammarLibItems>(
            runner, httpclient::kGrammarBank);
    });
    runner.SetBookListSynced(true);
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation("JsExt.SyncBookList", tavbinding::RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const tavbinding::Request& r, bool) {
                         SyncBookList(this->runner());
                         r.ReplyBool(false);
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_syncbooklist

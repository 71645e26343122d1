// Catalogue syncs whose pages are numbered from 0 and carry the time stamp of the last complete
// sync: binding_syncpartlist ("JsExt.SyncPartList", the answer-part catalogue from the web
// server), binding_testlist ("JsExt.SyncTestList", the tests set for the pupil) and
// binding_testhistorylist ("JsExt.SyncTestHistoryList", the pupil's past test results; and
// "JsExt.GetHistoryTestList", the pages of the test history kept for the history pages).
// Every page is fetched before any is stored, and all are stored in one transaction; only then
// does the reply's time stamp replace the stored one. A failed or partial list leaves the
// tables and the time stamp as they were. Answer: [true] when the whole list was stored.
#include <map>
#include <memory>

#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/bindings/paged_list_fetch.h"
#include "tavurin/httpclient/httpclient_examresult.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/httpclient/httpclient_wordex.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using tavbinding::Request;
using tavbinding::RunOn;

std::string SessionKeyText(TavRunner& runner) {
    return std::to_string(static_cast<uint64_t>(runner.GetSessionKey()));
}

// One catalogue: fetch every page with the stored time stamp, store them together, then keep
// the last page's time stamp.
template <typename RequestClass>
bool SyncCatalog(TavRunner& runner, const std::string& base, std::string (TavRunner::*getStamp)(),
                 void (TavRunner::*setStamp)(const std::string&), bool (RequestClass::*ok)(),
                 const std::function<bool(RequestClass&, bool first)>& save) {
    const std::string key = SessionKeyText(runner);
    const std::string stamp = (runner.*getStamp)();
    auto pages = tavbinding::FetchCatalogPages<RequestClass>(
        [&](int page) {
            auto request = std::make_unique<RequestClass>(base);
            request->setParams(key, stamp, std::to_string(page));
            return request;
        },
        [ok](RequestClass& r) { return (r.*ok)(); });
    if (!pages) return false;
    if (!tavbinding::StorePagesTogether(
            runner, [&](size_t i) { return save(*(*pages)[i], i == 0); }, pages->size()))
        return false;
    (runner.*setStamp)(pages->back()->getTimestamp());
    return true;
}

}  // namespace

namespace binding_syncpartlist {

namespace {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(
            "JsExt.SyncPartList", RunOn::kFileThread, tavbinding::AnyShape(),
            [this](const Request& r, bool) {
                r.ReplyBool(SyncCatalog<httpclient_partlist>(
                    this->runner(), this->runner().GetWebBaseUrl(),
                    &TavRunner::GetPartAbcCatalogTimeStamp, &TavRunner::SetPartAbcCatalogTimeStamp,
                    &httpclient_partlist::isDataResultTrue,
                    [](httpclient_partlist& page, bool first) {
                        return page.savePartAbcCatalog(first);
                    }));
            });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_syncpartlist

namespace binding_testlist {

namespace {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(
            "JsExt.SyncTestList", RunOn::kFileThread, tavbinding::AnyShape(),
            [this](const Request& r, bool) {
                r.ReplyBool(SyncCatalog<httpclient_getTestList>(
                    this->runner(), this->runner().GetServerBaseUrl(),
                    &TavRunner::GetTestCatalogTimeStamp, &TavRunner::SetTestCatalogTimeStamp,
                    &httpclient_getTestList::isResultTrue,
                    [](httpclient_getTestList& page, bool) { return page.saveTestList(); }));
            });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_testlist

namespace binding_testhistorylist {

namespace {

// The history pages (from 1) go to the runner only when every page came; a failed run keeps
// the pages of the last complete one.
bool GetHistoryTestList(TavRunner& runner) {
    const std::string base = runner.GetServerBaseUrl();
    auto pages = tavbinding::FetchAllPages(
        runner, [&base] { return std::make_unique<httpclient_getHistoryTestList>(base); });
    if (!pages) return false;
    std::map<int, std::string> byNumber;
    for (size_t i = 0; i < pages->size(); ++i) byNumber[static_cast<int>(i) + 1] = (*pages)[i];
    runner.SetHistoryTestList(std::move(byNumber));
    return true;
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(
            "JsExt.SyncTestHistoryList", RunOn::kFileThread, tavbinding::AnyShape(),
            [this](const Request& r, bool) {
                r.ReplyBool(SyncCatalog<httpclient_getPaperResultList>(
                    this->runner(), this->runner().GetServerBaseUrl(),
                    &TavRunner::GetTestHistoryTimeStamp, &TavRunner::SetTestHistoryTimeStamp,
                    &httpclient_getPaperResultList::isResultTrue,
                    [](httpclient_getPaperResultList& page, bool) {
                        return page.saveEvaluationScores();
                    }));
            });
        AddOperation(
            "JsExt.GetHistoryTestList", RunOn::kFileThread, tavbinding::AnyShape(),
            [this](const Request& r, bool) { r.ReplyBool(GetHistoryTestList(this->runner())); });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_testhistorylist

// The dubbing catalogues and the listening-and-speaking exam lists:
//   binding_synccartoonalbumlist       "JsExt.SyncCartoonAlbumList"
//   binding_synccartoonalbumlistdetail "JsExt.SyncCartoonAlbumListDetail" (album id)
//   binding_mydubbing                  "JsExt.SyncFilmMyLoadList" (param data),
//                                      "JsExt.GetMyCartoonDubResult" (result UUID)
//   binding_filmtracklist              "JsExt.SyncFilmTrackList", "JsExt.SyncNewFilmTrackList"
//                                      (difficulty, voice type, film type),
//                                      "JsExt.SyncGetCategoryList", "JsExt.SyncGetPaperList"
//                                      (category id)
// Paged lists (pages from 1) are fetched whole before anything is stored, and stored in one
// transaction; the page caches of the runner are replaced only by a complete list. A failed or
// partial list leaves the tables, caches and time stamps as they were. A request of another
// shape is answered at once with false (an empty address and 0 for the dubbing result).
#include <map>
#include <memory>

#include "common/string_util.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/bindings/paged_list_fetch.h"
#include "tavurin/httpclient/httpclient_cartoon.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using tavbinding::Arg;
using tavbinding::Request;
using tavbinding::RunOn;

// Holds what one sync needs while it runs. The runner is held by reference, so a Session must not
// outlive it. Stamp asks the runner for a new value at each call, so a stamp needed twice has to
// be kept by the caller.
struct Session {
    TavRunner& runner;
    std::string base;
    std::string Stamp() { return runner.NewUniqueTimeStamp(); }
};

// Logs in again first when the session key was dropped; the requests send none.
Session OpenSession(TavRunner& runner) {
    std::string base = runner.GetServerBaseUrl();
    runner.GetSessionKey();
    return Session{runner, std::move(base)};
}

// Pages 1..N of a dubbing list, all stored together by `save` (first page flagged).
template <typename RequestClass>
std::optional<std::vector<std::unique_ptr<RequestClass>>> SyncPaged(
    Session& s,
    const std::function<void(RequestClass&, const std::string& stamp, const std::string& page)>&
        params,
    const std::function<bool(RequestClass&, bool first)>& save) {
    // The first lambda builds a fresh request for a page number, the second decides whether its
    // reply counts as success, and the final 1 is the number of the first page. Nothing is written
    // to the tables during this step.
    auto pages = tavbinding::FetchCatalogPages<RequestClass>(
        [&](int page) {
            auto request = std::make_unique<RequestClass>(s.base);
            // Called once per request built, so the pages of one list carry separate stamps.
            params(*request, s.Stamp(), std::to_string(page));
            return request;
        },
        [](RequestClass& r) { return r.isSuccess(); }, 1);
    if (!pages) return std::nullopt;
    // The index counts from 0 although the pages are numbered from 1: for a list of three pages,
    // indexes 0, 1 and 2 stand for pages 1 to 3, and `save` gets true, false, false. A false
    // result here means the list as a whole was not stored, so the caller gets no pages.
    if (!tavbinding::StorePagesTogether(
            s.runner, [&](size_t i) { return save(*(*pages)[i], i == 0); }, pages->size()))
        return std::nullopt;
    // The requests are handed back with their replies, so a caller can still read values such as
    // the last page's time stamp.
    return pages;
}

// Returns void, which lets a handler write `return ReplyFalse(r);` to answer and stop before it
// reads arguments that failed the shape check.
void ReplyFalse(const Request& r) { r.ReplyBool(false); }

}  // namespace

namespace binding_synccartoonalbumlist {

namespace {

// Only success matters here, so the returned pages are dropped and has_value() becomes the answer.
bool SyncAlbums(TavRunner& runner) {
    Session s = OpenSession(runner);
    return SyncPaged<httpclient_getCartoonAlbumList>(
               s,
               [&](httpclient_getCartoonAlbumList& q, const std::string& stamp,
                   const std::string& page) { q.setParams(stamp, page); },
               [](httpclient_getCartoonAlbumList& q, bool first) { return q.saveAlbumList(first); })
        .has_value();
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    // With AnyShape the arguments are never read, so the shape flag is ignored.
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation("JsExt.SyncCartoonAlbumList", RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) { r.ReplyBool(SyncAlbums(this->runner())); });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    // Several namespaces here have a class of this name; the one in the enclosing namespace is
    // chosen, so this registers the album list operation alone.
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_synccartoonalbumlist

namespace binding_synccartoonalbumlistdetail {

namespace {

// An album's tracks come in a single reply, so there is no paging and SyncPaged is not used.
bool SyncAlbumTracks(TavRunner& runner, const std::string& albumId) {
    Session s = OpenSession(runner);
    httpclient_getCartoonListByAlbumId q(s.base);
    q.setParams(s.Stamp(), albumId);
    if (!q.doRequest() || !q.isSuccess()) return false;
    // A count of 1 sends the single reply through the same transactional store as the paged lists.
    // The index is ignored, and the reply is saved with true, as a first page would be.
    return tavbinding::StorePagesTogether(
        s.runner, [&](size_t) { return q.saveFilmTracks(true); }, 1);
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(
            "JsExt.SyncCartoonAlbumListDetail", RunOn::kFileThread,
            tavbinding::ShapeOf({Arg::kString}), [this](const Request& r, bool ok) {
                // The argument is read only past this check, since a request of another shape may
                // have no string at index 0.
                if (!ok) return ReplyFalse(r);
                r.ReplyBool(SyncAlbumTracks(this->runner(), tavbinding::AnsiStringAt(r.args(), 0)));
            });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_synccartoonalbumlistdetail

namespace binding_mydubbing {

namespace {

// paramData goes unchanged into the request for each page. The lambda borrows it by reference,
// which works because SyncPaged has finished with the lambda when it returns.
bool SyncMyDubbings(TavRunner& runner, const std::string& paramData) {
    Session s = OpenSession(runner);
    return SyncPaged<httpclient_getMyCartoonDubResultList>(
               s,
               [&](httpclient_getMyCartoonDubResultList& q, const std::string& stamp,
                   const std::string& page) { q.setParams(stamp, page, paramData); },
               [](httpclient_getMyCartoonDubResultList& q, bool first) {
                   return q.saveMyDubResults(first);
               })
        .has_value();
}

// [video address, score] of one dubbing result; "" and 0 unless the server lists exactly one.
void AnswerDubResult(const Request& r, const std::string& videoUrl, double score) {
    // The address is converted from ANSI to UTF-8 for the page. Index 0 is the address and index 1
    // the score, also when the lookup failed.
    auto reply = r.NewReply();
    reply->GetArgumentList().SetString(0, StringUtil::AnsiToUtf8(videoUrl));
    reply->GetArgumentList().SetDouble(1, score);
    r.Reply(reply);
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(
            "JsExt.SyncFilmMyLoadList", RunOn::kFileThread, tavbinding::ShapeOf({Arg::kString}),
            [this](const Request& r, bool ok) {
                if (!ok) return ReplyFalse(r);
                r.ReplyBool(SyncMyDubbings(this->runner(), tavbinding::AnsiStringAt(r.args(), 0)));
            });
        AddOperation("JsExt.GetMyCartoonDubResult", RunOn::kFileThread,
                     tavbinding::ShapeOf({Arg::kString}), [this](const Request& r, bool ok) {
                         // These starting values are the answer for a malformed request and for a
                         // failed lookup, so all paths end in the one AnswerDubResult call.
                         std::string videoUrl;
                         double score = 0;
                         if (ok) {
                             Session s = OpenSession(this->runner());
                             httpclient_getMyCartoonDubResultList q(s.base);
                             // The same request class as the list sync, but set up by
                             // setResultQuery to ask for one result; nothing is stored.
                             q.setResultQuery(s.Stamp(), tavbinding::AnsiStringAt(r.args(), 0));
                             if (q.doRequest() && q.isSuccess()) {
                                 videoUrl = q.getVideoUrl();
                                 // A score counts only together with an address: if the reply has
                                 // none, the score stays 0 whatever the server sent.
                                 if (!videoUrl.empty()) score = q.getScore();
                             }
                         }
                         AnswerDubResult(r, videoUrl, score);
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_mydubbing

namespace binding_filmtracklist {

namespace {

// The film-track catalogue: all tracks (the table replaced), or the tracks of one filter
// selection (merged, the selection kept in the runner).
bool SyncFilmTracks(TavRunner& runner, bool filtered, const std::string& difficulty,
                    const std::string& voiceType, const std::string& filmType) {
    Session s = OpenSession(runner);
    // Only a filtered run touches the kept selection; a full sync leaves it as it was.
    if (filtered) s.runner.SetSelectedCartoonFilters(difficulty, voiceType, filmType);
    auto pages = SyncPaged<httpclient_getCartoonList>(
        s,
        [&](httpclient_getCartoonList& q, const std::string& stamp, const std::string& page) {
            q.setParams(stamp, page, difficulty, voiceType, filmType);
        },
        [filtered](httpclient_getCartoonList& q, bool first) {
            // This flag is what separates merging a selection from replacing the whole table, so
            // the two save methods must not be swapped.
            return filtered ? q.saveFilmTracksByType(first) : q.saveFilmTracks(first);
        });
    if (!pages) return false;
    // Reached only after the transaction succeeded, so the stamp never moves ahead of the stored
    // tracks. It is the last page's value that is kept, not one of the stamps made by Stamp() for
    // the requests.
    s.runner.SetFilmTrackCatalogTimeStamp(pages->back()->getTimestamp());
    return true;
}

bool SyncCategories(TavRunner& runner) {
    Session s = OpenSession(runner);
    s.runner.SetListenSpeakCategoryChildren({});
    httpclient_getCategoryList q(s.base);
    q.setParams(s.Stamp());
    if (!q.doPost() || !q.isSuccess()) return false;
    // The reply goes to the runner as it came; no table is written, so no transaction is needed.
    s.runner.SetListenSpeakCategoryReply(q.getResult());
    return true;
}

// Collects the pages of one category in a local map and hands them over at the end, so an early
// return leaves the runner's earlier pages in place.
bool SyncPapers(TavRunner& runner, int categoryId) {
    Session s = OpenSession(runner);
    std::map<int, std::string> pages;
    int pageCount = 0;
    // The page count is unknown until page 1 has been answered, so `page == 1` lets the first pass
    // through while pageCount is still 0. If page 1 reports 3, pages 2 and 3 follow and the loop
    // ends at 4.
    for (int page = 1; page == 1 || page <= pageCount; ++page) {
        httpclient_getPaperList q(s.base);
        q.setParams(s.Stamp(), categoryId, page);
        if (!q.doPost() || !q.isSuccess()) return false;
        // The total is taken from page 1 alone; a different total on a later page does not change
        // the loop. A total below 1 counts as failure, so an empty list does not replace the
        // stored pages.
        if (page == 1) {
            pageCount = q.getTotalPage();
            if (pageCount < 1) return false;
        }
        // Keyed by the server's page number, so the first key is 1, not 0.
        pages[page] = q.getResult();
    }
    s.runner.SetListenSpeakPaperPages(std::move(pages));
    return true;
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation("JsExt.SyncFilmTrackList", RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) {
                         // False selects the full sync, which saves through saveFilmTracks.
                         r.ReplyBool(SyncFilmTracks(this->runner(), false, "", "", ""));
                     });
        AddOperation("JsExt.SyncNewFilmTrackList", RunOn::kFileThread,
                     tavbinding::ShapeOf({Arg::kString, Arg::kString, Arg::kString}),
                     [this](const Request& r, bool ok) {
                         if (!ok) return ReplyFalse(r);
                         const auto& a = r.args();
                         r.ReplyBool(SyncFilmTracks(
                             this->runner(), true, tavbinding::AnsiStringAt(a, 0),
                             tavbinding::AnsiStringAt(a, 1), tavbinding::AnsiStringAt(a, 2)));
                     });
        // Unlike SyncFilmTrackList, which accepts any arguments, this operation declares an empty
        // shape and answers false when the check fails.
        AddOperation("JsExt.SyncGetCategoryList", RunOn::kFileThread, tavbinding::ShapeOf({}),
                     [this](const Request& r, bool ok) {
                         if (!ok) return ReplyFalse(r);
                         r.ReplyBool(SyncCategories(this->runner()));
                     });
        AddOperation("JsExt.SyncGetPaperList", RunOn::kFileThread, tavbinding::ShapeOf({Arg::kInt}),
                     [this](const Request& r, bool ok) {
                         if (!ok) return ReplyFalse(r);
                         r.ReplyBool(SyncPapers(this->runner(), r.args().GetInt(0)));
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_filmtracklist

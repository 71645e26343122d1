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

struct Session {
    TavRunner& runner;
    std::string base;
    std::string key;
    std::string Stamp() {
        std::string stamp = runner.GetCurTimeString();
        runner.GetUniqueTimeStamp(stamp);
        return stamp;
    }
};

std::optional<Session> OpenSession() {
    TavRunner* runner = TavRunner::Get();
    if (!runner) return std::nullopt;
    return Session{*runner, runner->GetServerBaseUrl(),
                   std::to_string(static_cast<uint64_t>(runner->GetSessionKey()))};
}

// Pages 1..N of a dubbing list, all stored together by `save` (first page flagged).
template <typename RequestClass>
std::optional<std::vector<std::unique_ptr<RequestClass>>> SyncPaged(
    Session& s,
    const std::function<void(RequestClass&, const std::string& stamp, const std::string& page)>&
        params,
    const std::function<bool(RequestClass&, bool first)>& save) {
    auto pages = tavbinding::FetchCatalogPages<RequestClass>(
        [&](int page) {
            auto request = std::make_unique<RequestClass>(s.base);
            params(*request, s.Stamp(), std::to_string(page));
            return request;
        },
        [](RequestClass& r) { return r.isSuccess(); }, 1);
    if (!pages) return std::nullopt;
    if (!tavbinding::StorePagesTogether([&](size_t i) { return save(*(*pages)[i], i == 0); },
                                        pages->size()))
        return std::nullopt;
    return pages;
}

void ReplyFalse(const Request& r) { r.ReplyBool(false); }

}  // namespace

namespace binding_synccartoonalbumlist {

namespace {

bool SyncAlbums() {
    auto s = OpenSession();
    return s && SyncPaged<httpclient_getCartoonAlbumList>(
                    *s,
                    [&](httpclient_getCartoonAlbumList& q, const std::string& stamp,
                        const std::string& page) { q.setParams(s->key, stamp, page); },
                    [](httpclient_getCartoonAlbumList& q, bool first) {
                        return q.saveAlbumList(first);
                    });
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    MessageRouterDelegate() {
        AddOperation("JsExt.SyncCartoonAlbumList", RunOn::kFileThread, tavbinding::AnyShape(),
                     [](const Request& r, bool) { r.ReplyBool(SyncAlbums()); });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates);
}

}  // namespace binding_synccartoonalbumlist

namespace binding_synccartoonalbumlistdetail {

namespace {

bool SyncAlbumTracks(const std::string& albumId) {
    auto s = OpenSession();
    if (!s) return false;
    httpclient_getCartoonListByAlbumId q(s->base);
    q.setParams(s->key, s->Stamp(), albumId);
    if (!q.doRequest() || !q.isSuccess()) return false;
    return tavbinding::StorePagesTogether([&](size_t) { return q.saveFilmTracks(true); }, 1);
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    MessageRouterDelegate() {
        AddOperation("JsExt.SyncCartoonAlbumListDetail", RunOn::kFileThread,
                     tavbinding::ShapeOf({Arg::kString}), [](const Request& r, bool ok) {
                         if (!ok) return ReplyFalse(r);
                         r.ReplyBool(SyncAlbumTracks(tavbinding::AnsiStringAt(r.args(), 0)));
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates);
}

}  // namespace binding_synccartoonalbumlistdetail

namespace binding_mydubbing {

namespace {

bool SyncMyDubbings(const std::string& paramData) {
    auto s = OpenSession();
    return s && SyncPaged<httpclient_getMyCartoonDubResultList>(
                    *s,
                    [&](httpclient_getMyCartoonDubResultList& q, const std::string& stamp,
                        const std::string& page) { q.setParams(s->key, stamp, page, paramData); },
                    [](httpclient_getMyCartoonDubResultList& q, bool first) {
                        return q.saveMyDubResults(first);
                    });
}

// [video address, score] of one dubbing result; "" and 0 unless the server lists exactly one.
void AnswerDubResult(const Request& r, const std::string& videoUrl, double score) {
    auto reply = r.NewReply();
    reply->GetArgumentList().SetString(0, StringUtil::AnsiToUtf8(videoUrl));
    reply->GetArgumentList().SetDouble(1, score);
    r.Reply(reply);
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    MessageRouterDelegate() {
        AddOperation("JsExt.SyncFilmMyLoadList", RunOn::kFileThread,
                     tavbinding::ShapeOf({Arg::kString}), [](const Request& r, bool ok) {
                         if (!ok) return ReplyFalse(r);
                         r.ReplyBool(SyncMyDubbings(tavbinding::AnsiStringAt(r.args(), 0)));
                     });
        AddOperation("JsExt.GetMyCartoonDubResult", RunOn::kFileThread,
                     tavbinding::ShapeOf({Arg::kString}), [](const Request& r, bool ok) {
                         std::string videoUrl;
                         double score = 0;
                         auto s = ok ? OpenSession() : std::nullopt;
                         if (s) {
                             httpclient_getMyCartoonDubResultList q(s->base);
                             q.setResultQuery(s->key, s->Stamp(),
                                              tavbinding::AnsiStringAt(r.args(), 0));
                             if (q.doRequest() && q.isSuccess()) {
                                 videoUrl = q.getVideoUrl();
                                 if (!videoUrl.empty()) score = q.getScore();
                             }
                         }
                         AnswerDubResult(r, videoUrl, score);
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates);
}

}  // namespace binding_mydubbing

namespace binding_filmtracklist {

namespace {

// The film-track catalogue: all tracks (the table replaced), or the tracks of one filter
// selection (merged, the selection kept in the runner).
bool SyncFilmTracks(bool filtered, const std::string& difficulty, const std::string& voiceType,
                    const std::string& filmType) {
    auto s = OpenSession();
    if (!s) return false;
    if (filtered) s->runner.SetSelectedCartoonFilters(difficulty, voiceType, filmType);
    auto pages = SyncPaged<httpclient_getCartoonList>(
        *s,
        [&](httpclient_getCartoonList& q, const std::string& stamp, const std::string& page) {
            q.setParams(s->key, stamp, page, difficulty, voiceType, filmType);
        },
        [filtered](httpclient_getCartoonList& q, bool first) {
            return filtered ? q.saveFilmTracksByType(first) : q.saveFilmTracks(first);
        });
    if (!pages) return false;
    s->runner.SetFilmTrackCatalogTimeStamp(pages->back()->getTimestamp());
    return true;
}

bool SyncCategories() {
    auto s = OpenSession();
    if (!s) return false;
    s->runner.SetListenSpeakCategoryChildren({});
    httpclient_getCategoryList q(s->base);
    q.setParams(s->key, s->Stamp());
    if (!q.doPost() || !q.isSuccess()) return false;
    s->runner.SetListenSpeakCategoryReply(q.getResult());
    return true;
}

bool SyncPapers(int categoryId) {
    auto s = OpenSession();
    if (!s) return false;
    std::map<int, std::string> pages;
    int pageCount = 0;
    for (int page = 1; page == 1 || page <= pageCount; ++page) {
        httpclient_getPaperList q(s->base);
        q.setParams(s->key, s->Stamp(), categoryId, page);
        if (!q.doPost() || !q.isSuccess()) return false;
        if (page == 1) {
            pageCount = q.getTotalPage();
            if (pageCount < 1) return false;
        }
        pages[page] = q.getResult();
    }
    s->runner.SetListenSpeakPaperPages(std::move(pages));
    return true;
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    MessageRouterDelegate() {
        AddOperation(
            "JsExt.SyncFilmTrackList", RunOn::kFileThread, tavbinding::AnyShape(),
            [](const Request& r, bool) { r.ReplyBool(SyncFilmTracks(false, "", "", "")); });
        AddOperation("JsExt.SyncNewFilmTrackList", RunOn::kFileThread,
                     tavbinding::ShapeOf({Arg::kString, Arg::kString, Arg::kString}),
                     [](const Request& r, bool ok) {
                         if (!ok) return ReplyFalse(r);
                         const auto& a = r.args();
                         r.ReplyBool(SyncFilmTracks(true, tavbinding::AnsiStringAt(a, 0),
                                                    tavbinding::AnsiStringAt(a, 1),
                                                    tavbinding::AnsiStringAt(a, 2)));
                     });
        AddOperation("JsExt.SyncGetCategoryList", RunOn::kFileThread, tavbinding::ShapeOf({}),
                     [](const Request& r, bool ok) {
                         if (!ok) return ReplyFalse(r);
                         r.ReplyBool(SyncCategories());
                     });
        AddOperation("JsExt.SyncGetPaperList", RunOn::kFileThread, tavbinding::ShapeOf({Arg::kInt}),
                     [](const Request& r, bool ok) {
                         if (!ok) return ReplyFalse(r);
                         r.ReplyBool(SyncPapers(r.args().GetInt(0)));
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates);
}

}  // namespace binding_filmtracklist

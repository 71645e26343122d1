#pragma once
// Fetching of the gateway's paged lists for the list syncs: every page is asked for in turn,
// each with a new request object and a fresh unique time stamp, and the list counts as fetched
// only when every page up to the first reply's page count was answered with code 0. The
// callers store nothing until then, so a failed or partial paging leaves the stored rows as
// they were.
//
// Every paging is bounded: a first reply that names more than kMaxListPages pages, or a paging
// still unfinished after kMaxPagingTime, fails like a failed page. A server that names two
// thousand million pages must not keep the worker (and everything queued behind it) for good.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TavRunner;
class httpclient_pagedList;

namespace tavbinding {

inline constexpr int kMaxListPages = 200;
inline constexpr std::chrono::seconds kMaxPagingTime{120};

using PagedRequestFactory = std::function<std::unique_ptr<httpclient_pagedList>()>;

// The reply texts of pages 1 to the page count, or nothing when a page failed, the first reply
// named no page count (or one below 1 or above kMaxListPages), or the paging outlasted
// kMaxPagingTime. The time stamps come from `runner`, which first logs in again when the session
// key was dropped. When the first page was answered with code 0 but named no page count, its
// text goes to `uncountedFirstPage` (if given); no further page is asked for. File thread.
std::optional<std::vector<std::string>> FetchAllPages(TavRunner& runner,
                                                      const PagedRequestFactory& makeRequest,
                                                      std::string* uncountedFirstPage = nullptr);

}  // namespace tavbinding

namespace tavbinding {

// The catalogue form of a paged list: pages numbered from `firstPage`, each asked for (GET) with
// a new request object made by `make` (given the page number) and judged by `ok`; the page
// count comes from the first reply (`getTotalPage`). The request objects of every page, or
// nothing when a page failed, the first reply named no page count above 0 or more than
// kMaxListPages, or the paging outlasted kMaxPagingTime.
template <typename Request>
std::optional<std::vector<std::unique_ptr<Request>>> FetchCatalogPages(
    const std::function<std::unique_ptr<Request>(int page)>& make,
    const std::function<bool(Request&)>& ok, int firstPage = 0) {
    std::vector<std::unique_ptr<Request>> pages;
    int pageCount = 0;
    const auto deadline = std::chrono::steady_clock::now() + kMaxPagingTime;
    for (int page = firstPage; page == firstPage || page - firstPage < pageCount; ++page) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::unique_ptr<Request> request = make(page);
        if (!request->doRequest() || !ok(*request)) return std::nullopt;
        if (page == firstPage) {
            pageCount = request->getTotalPage();
            if (pageCount < 1 || pageCount > kMaxListPages) return std::nullopt;
        }
        pages.push_back(std::move(request));
    }
    return pages;
}

// Runs `store` for every page in order (true for the first) inside one transaction of the
// user's database of `runner`: all pages are stored, or none and the table keeps its rows.
bool StorePagesTogether(TavRunner& runner, const std::function<bool(size_t index)>& store,
                        size_t count);

}  // namespace tavbinding

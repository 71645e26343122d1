/*
 * Fetches a paged list from the server as a whole and writes a set of pages to the user database
 * as a whole. Both functions are all or nothing: one failed page discards the pages already
 * fetched, and one failed store rolls back those before it.
 */
#include "tavurin/bindings/paged_list_fetch.h"

#include <cstdint>

#include "common/log_helper.h"
#include "database/sql_database.h"
#include "database/stores/store_transaction.h"
#include "platform/browser/thread_check.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/runner/tav_runner.h"

namespace tavbinding {

std::optional<std::vector<std::string>> FetchAllPages(TavRunner& runner,
                                                      const PagedRequestFactory& makeRequest,
                                                      std::string* uncountedFirstPage) {
    TAV_DCHECK_CURRENTLY_ON(kFile);
    runner.GetSessionKey();  // logs in again when the key was dropped; none is sent
    std::vector<std::string> pages;
    int pageCount = 0;
    // The limit covers the whole list and is checked before each request; a request already
    // running is not cut short.
    const auto deadline = std::chrono::steady_clock::now() + kMaxPagingTime;
    // The page count is unknown until the first answer, hence the separate test for page 1. A
    // total of 3 leads to requests for pages 1, 2 and 3.
    for (int page = 1; page == 1 || page <= pageCount; ++page) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::unique_ptr<httpclient_pagedList> request = makeRequest();
        std::string stamp = runner.NewUniqueTimeStamp();
        request->setParams(stamp, page);
        if (!request->doPost() || !request->isSuccess()) return std::nullopt;
        if (page == 1) {
            pageCount = request->getTotalPage();
            if (pageCount < 1) {
                // Set only when the first request succeeded but gave no usable count, which lets
                // the caller tell this case from a failed request.
                if (uncountedFirstPage) *uncountedFirstPage = request->getResult();
                return std::nullopt;
            }
            if (pageCount > kMaxListPages) return std::nullopt;
        }
        pages.push_back(request->getResult());
    }
    return pages;
}

}  // namespace tavbinding

namespace tavbinding {

bool StorePagesTogether(TavRunner& runner, const std::function<bool(size_t index)>& store,
                        size_t count) {
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        // Leaving the scope without a commit undoes the writes, including when a store throws.
        tavstore::StoreTransaction transaction(db);
        for (size_t i = 0; i < count; ++i)
            if (!store(i)) return false;  // rolled back with the transaction
        return transaction.TryCommit();
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}

}  // namespace tavbinding

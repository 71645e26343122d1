#pragma once
// Fetching of the gateway's paged lists for the list syncs: every page is asked for in turn,
// each with a new request object and a fresh unique time stamp, and the list counts as fetched
// only when every page up to the first reply's page count was answered with code 0. The
// callers store nothing until then, so a failed or partial paging leaves the stored rows as
// they were.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class httpclient_pagedList;

namespace tavbinding {

using PagedRequestFactory = std::function<std::unique_ptr<httpclient_pagedList>()>;

// The reply texts of pages 1 to the page count, or nothing when a page failed, the first reply
// named no page count (or one below 1), or there is no runner. File thread.
std::optional<std::vector<std::string>> FetchAllPages(const PagedRequestFactory& makeRequest);

}  // namespace tavbinding

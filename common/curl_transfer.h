#pragma once
// The one way this program runs a libcurl transfer (curl_easy_perform), with two rules for all:
//
// - A request that changes the server's state (a POST, PUT or upload: `Sending::kOnce`) goes
//   out on a new connection. libcurl sends a request a second time, on its own, when the reused
//   connection it went out on is closed before any answer; the server may then have acted on
//   it already (a result submitted twice). On a new connection libcurl never repeats it.
// - At shut-down every transfer under way ends at once (CURLE_ABORTED_BY_CALLBACK), so that no
//   worker holds the program's exit for a slow or endless server; transfers started after the
//   abort run normally (the farewell requests of the shut-down itself).
#include <curl/curl.h>

namespace tav {

enum class Sending { kRepeatable, kOnce };

// Runs the transfer set up on `handle`. `progress` and `progressData` take the place of the
// caller's own CURLOPT_XFERINFOFUNCTION and CURLOPT_XFERINFODATA (a caller must not set them
// itself): they are called as libcurl would, after the abort check. Any thread.
CURLcode PerformTransfer(CURL* handle, Sending sending, curl_xferinfo_callback progress = nullptr,
                         void* progressData = nullptr);

// Ends every transfer under way now. Any thread.
void AbortRunningTransfers();

}  // namespace tav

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
// - Every transfer is bounded in time and in the bytes it receives (common/transfer_limits.h):
//   an endless body, or one that trickles in a byte at a time, ends the transfer.
#include <curl/curl.h>

#include "common/transfer_limits.h"

namespace tav {

enum class Sending { kRepeatable, kOnce };

// Runs the transfer set up on `handle` within `limits`: it sets CURLOPT_TIMEOUT_MS,
// CURLOPT_MAXFILESIZE_LARGE and the low-speed options (the stall guard) itself (a caller must
// not), and a body that goes beyond limits.maxBytes ends it (CURLE_ABORTED_BY_CALLBACK, or
// CURLE_FILESIZE_EXCEEDED when the announced length is already too large). A stall, and a
// reply that is not complete within limits.replyTime of the request body's last byte, end it
// with CURLE_OPERATION_TIMEDOUT, as the total bound does. The bytes counted are those on the wire;
// a caller that asks for a content encoding caps the decoded bytes in its write function as well.
// `progress` and `progressData` take the place of the caller's own CURLOPT_XFERINFOFUNCTION
// and CURLOPT_XFERINFODATA (a caller must not set them itself): they are called as libcurl
// would, after the abort and size checks. Any thread.
CURLcode PerformTransfer(CURL* handle, Sending sending, const TransferLimits& limits,
                         curl_xferinfo_callback progress = nullptr, void* progressData = nullptr);

// Ends every transfer under way now. Any thread.
void AbortRunningTransfers();

}  // namespace tav

#pragma once
// Failed loads as the protocol reports them (an error reason of the Fetch domain) and as
// browser clients know them (a network error code and its name, "ERR_CONNECTION_REFUSED").
#include <string>

namespace tav::browser::devtools {

struct NetError {
    int code = -2;
    std::string name = "ERR_FAILED";
};

// What a frame whose renderer ended (crashed, killed, out of memory) is told of, as the failed
// load of its document.
inline constexpr int kFrameCrashedCode = -2;
inline constexpr char kFrameCrashedName[] = "ERR_RENDERER_CRASHED";

// The network error of a Fetch error reason; an unknown reason is the general failure.
NetError NetErrorForReason(const std::string& reason);

}  // namespace tav::browser::devtools

/*
 * Translates the protocol's reason for a failed request into the numeric code and name that
 * browser clients expect, by one lookup in a fixed table.
 */
#include "platform/browser/devtools/devtools_load_errors.h"

#include <map>

namespace tav::browser::devtools {

NetError NetErrorForReason(const std::string& reason) {
    // Initialised once, on the first call, even when several threads make that call at the same
    // time.
    static const std::map<std::string, NetError> kErrors = {
        {"Failed", {-2, "ERR_FAILED"}},
        {"Aborted", {-3, "ERR_ABORTED"}},
        {"TimedOut", {-7, "ERR_TIMED_OUT"}},
        {"AccessDenied", {-10, "ERR_ACCESS_DENIED"}},
        {"BlockedByClient", {-20, "ERR_BLOCKED_BY_CLIENT"}},
        {"BlockedByResponse", {-27, "ERR_BLOCKED_BY_RESPONSE"}},
        {"ConnectionClosed", {-100, "ERR_CONNECTION_CLOSED"}},
        {"ConnectionReset", {-101, "ERR_CONNECTION_RESET"}},
        {"ConnectionRefused", {-102, "ERR_CONNECTION_REFUSED"}},
        {"ConnectionAborted", {-103, "ERR_CONNECTION_ABORTED"}},
        {"ConnectionFailed", {-104, "ERR_CONNECTION_FAILED"}},
        {"NameNotResolved", {-105, "ERR_NAME_NOT_RESOLVED"}},
        {"InternetDisconnected", {-106, "ERR_INTERNET_DISCONNECTED"}},
        {"AddressUnreachable", {-109, "ERR_ADDRESS_UNREACHABLE"}},
    };
    auto it = kErrors.find(reason);
    // A default NetError already holds -2 and ERR_FAILED, so "failed" in lower case, which is not
    // a key, still gives the same answer as "Failed".
    return it == kErrors.end() ? NetError{} : it->second;
}

}  // namespace tav::browser::devtools

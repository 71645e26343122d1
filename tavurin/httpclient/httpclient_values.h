#pragma once
// The plain values into which request classes parse replies that change the program's state.
// A request class never applies them itself: the runner or binding that sent the request does
// (see httpclient_host.h).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Scoring settings of one keyword of the server's keyword reply.
struct KeyWordConfig {
    float pvValue = 0.0f;   // phone threshold of the local engine
    float wvValue = 0.0f;   // word threshold
    float wcValue = -1.0f;  // good-word ratio limit; -1 in the empty configuration
    std::string formula;    // muParser expression in x

    bool operator==(const KeyWordConfig& other) const = default;
};

namespace httpclient {

// What an accepted login reply gives the session (httpclient_checkUserLogin::session()).
struct LoginSession {
    // An operator login (kind 2) gives only the account type of a single account or the list
    // of several accounts ("name@password@type@names" joined by ",,,").
    bool operatorLogin = false;
    std::optional<int> curUserType;
    std::optional<std::string> multiAccountList;
    // An account login gives the session.
    int64_t sessionKey = 0;
    std::string userName;
    std::string password;
    uint8_t rememberMe = 0;
    std::optional<std::string> tavAccessToken;  // only when the reply holds the string
    std::optional<std::string> accessToken;
    std::string loginUuid;
    std::string loginSign;
};

// The keyword settings of a keyword reply, in reply order (httpclient_getKeyWord): they replace
// the stored ones whole. Entries without a word or with a negative threshold are left out, as
// are ids below 1.
struct KeyWordList {
    std::vector<std::pair<std::string, KeyWordConfig>> byWord;
    std::vector<std::pair<int32_t, KeyWordConfig>> byId;
};

// The cloud engine's keys of a configuration reply (httpclient_getConfig); the open pair only
// from the new form of the reply.
struct EvalEngineKeys {
    std::string appKey;
    std::string secretKey;
    std::optional<std::string> appKeyOpen;
    std::optional<std::string> secretKeyOpen;
};

// The dubbing filter values of a parameter reply (value text → display name)
// (httpclient_getCartoonParams); they are added to the stored ones, a known value keeps its
// name.
struct CartoonFilters {
    std::map<std::string, std::string> voiceTypes;
    std::map<std::string, std::string> filmTypes;
    std::map<std::string, std::string> difficulties;
};

}  // namespace httpclient

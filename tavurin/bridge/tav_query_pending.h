#pragma once
// Stand-ins for service-object operations that TavRunner does not offer yet. Each answers the
// value the operation gives when it cannot do its work (nothing stored, nothing found, the
// sender's "-1"), so the requests that use them answer their specified failure until the
// real operation exists; then the request calls TavRunner directly and the stand-in goes.
#include <cstdint>
#include <functional>
#include <string>

class TavRunner;

namespace tav::bridge::pending {

// Inner item templates: the HTML text, "" while not available.
std::string GetInnerTplFmtHtml(TavRunner& runner, int32_t unitId, int32_t unitType);
std::string GetInnerTplFmtHtml_L2(TavRunner& runner, int32_t unitId, int32_t clauseId,
                                  int32_t unitType);
std::string GetActivityInnerTplFmtHtml(TavRunner& runner, const std::string& fileId);
std::string GetActivityInnerTplFmtHtml_L2(TavRunner& runner, const std::string& fileId,
                                          int32_t clauseId);

// Listening-speaking paper senders: "-1" (the paper was not saved).
struct TingShuoSend {
    std::string serverUrl;  // 88888 and 66666 only
    int32_t fileNo = 0;
    std::string myhtml;
    int32_t unitId = 0;
    int32_t type = 0;
    int32_t submitEvalMode = 1;
    std::string paramData;  // not sent by the temporary-paper sender
};
// The sender of the row's action type (99999 temporary paper, 77777 paper, 88888 service
// data, 66666 exam paper); any other type is never asked for.
std::string SendTingShuo(TavRunner& runner, int32_t actionType, const TingShuoSend& send,
                         std::string& message);
// Tests script the senders (an empty function puts the stand-in back).
using TingShuoSender =
    std::function<std::string(int32_t actionType, const TingShuoSend&, std::string& message)>;
void SetTingShuoSenderForTesting(TingShuoSender sender);

}  // namespace tav::bridge::pending

#include "tavurin/bridge/tav_query_pending.h"

#include <utility>

namespace tav::bridge::pending {

int GetQytkListNum(TavRunner&) { return 0; }
int GetUnreadNoticeCount(TavRunner&) { return 0; }
void ClearResourceAndRecord(TavRunner&) {}
bool IsShowPrizeNewIcon(TavRunner&) { return false; }
bool AlreadyShowPrizeNewIcon(TavRunner&) { return false; }
bool SetReadNotice(TavRunner&, int32_t) { return false; }

std::string GetInnerTplFmtHtml(TavRunner&, int32_t, int32_t) { return ""; }
std::string GetInnerTplFmtHtml_L2(TavRunner&, int32_t, int32_t, int32_t) { return ""; }
std::string GetActivityInnerTplFmtHtml(TavRunner&, const std::string&) { return ""; }
std::string GetActivityInnerTplFmtHtml_L2(TavRunner&, const std::string&, int32_t) { return ""; }

bool IsShowTestingJump(TavRunner&, int32_t) { return false; }
bool AlreadyTestingOnce(TavRunner&, int32_t) { return false; }
bool SetUserJoined(TavRunner&, int32_t, int32_t) { return false; }
bool SendEvaluationScore(TavRunner&, int32_t, double, double, const std::string&,
                         const std::string&) {
    return false;
}
bool SendEvaluationScoreEx(TavRunner&, int32_t, int32_t, double, double, const std::string&,
                           const std::string&, const std::string&, const std::string&) {
    return false;
}

namespace {
TingShuoSender& ScriptedSender() {
    static TingShuoSender sender;
    return sender;
}
}  // namespace

std::string SendTingShuo(TavRunner&, int32_t actionType, const TingShuoSend& send,
                         std::string& message) {
    if (ScriptedSender()) return ScriptedSender()(actionType, send, message);
    return "-1";
}

void SetTingShuoSenderForTesting(TingShuoSender sender) { ScriptedSender() = std::move(sender); }

}  // namespace tav::bridge::pending

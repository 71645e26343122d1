/*
 * Keeps one replaceable sender for the whole process: SendTingShuo passes its action type, data
 * and message to that sender when one is set and otherwise answers "-1", while the template
 * functions ignore their arguments and give empty text.
 */
#include "tavurin/bridge/tav_query_pending.h"

#include <utility>

namespace tav::bridge::pending {

std::string GetInnerTplFmtHtml(TavRunner&, int32_t, int32_t) { return ""; }
std::string GetInnerTplFmtHtml_L2(TavRunner&, int32_t, int32_t, int32_t) { return ""; }
std::string GetActivityInnerTplFmtHtml(TavRunner&, const std::string&) { return ""; }
std::string GetActivityInnerTplFmtHtml_L2(TavRunner&, const std::string&, int32_t) { return ""; }

namespace {
TingShuoSender& ScriptedSender() {
    // Built on first use; it starts empty, which tests as false in SendTingShuo.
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

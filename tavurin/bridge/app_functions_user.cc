// The functions of `app` that read the logged-in user's stored state: remembered logins, the
// profile, the new version, the tips already shown, the notices, and clearing the user's data.
#include "tavurin/bridge/app_function_kit.h"

namespace tav::bridge {

namespace {

// A tip test or tip mark: no arguments, the operation's boolean.
template <bool (TavRunner::*Op)()>
AppFunction TipFunction() {
    return InBrowser(AppFunction{0, "", [](const AppCall& call) {
                                     call.ReturnBool((call.runner.*Op)());
                                     return true;
                                 }});
}

}  // namespace

void AddUserFunctions(AppFunctionMap& table) {
    table.insert({
        {"getLoginInfo",
         BrowserService(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetLoginInfo()); })},
        {"getCurUserInfo",
         BrowserService(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetCurUserInfo()); })},
        {"getNewVersionInfo",
         BrowserService(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetNewVersionInfo()); })},
        {"checkUpdateWithoutUi", BrowserService(0, "",
                                                [](const AppCall& c, TavRunner& r) {
                                                    r.CheckUpdateWithoutUi();
                                                    c.ReturnBool(true);
                                                })},
        {"alreadyShowAnswerTips", TipFunction<&TavRunner::AlreadyShowAnswerTips>()},
        {"isShowListentestTips", TipFunction<&TavRunner::IsShowListentestTips>()},
        {"alreadyShowListentestTips", TipFunction<&TavRunner::AlreadyShowListentestTips>()},
        {"isShowTestHistoryTips", TipFunction<&TavRunner::IsShowTestHistoryTips>()},
        {"alreadyShowTestHistoryTips", TipFunction<&TavRunner::AlreadyShowTestHistoryTips>()},
        {"isShowTestVoiceTips", TipFunction<&TavRunner::IsShowTestVoiceTips>()},
        {"alreadyShowTestVoiceTips", TipFunction<&TavRunner::AlreadyShowTestVoiceTips>()},
        {"alreadyShowQytkOperationTip", TipFunction<&TavRunner::AlreadyShowQytkOperationTip>()},
        {"unreadNotice",
         BrowserService(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetUnreadNoticeCount()); })},
        {"setReadNotice", BrowserService(1, "i",
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnBool(r.SetReadNotice(c.Int(0)));
                                         })},
        {"clearResourceAndRecord", TipFunction<&TavRunner::ClearResourceAndRecord>()},
    });
}

}  // namespace tav::bridge

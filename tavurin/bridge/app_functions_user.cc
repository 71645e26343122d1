// The functions of `app` that read the logged-in user's stored state: remembered logins, the
// profile, the new version, the tips already shown, the notices, and clearing the user's data.
#include "tavurin/bridge/app_function_kit.h"
#include "tavurin/bridge/app_pending_operations.h"

namespace tav::bridge {

namespace {

using Pending = PendingRunnerOperations;

// A tip test or tip mark: no arguments, the operation's boolean.
template <bool (*Op)(TavRunner&)>
AppFunction TipFunction() {
    return AppFunction{0, "", [](const AppCall& call) {
                           TavRunner* runner = TavRunner::Get();
                           if (!runner) return false;
                           call.ReturnBool(Op(*runner));
                           return true;
                       }};
}

}  // namespace

void AddUserFunctions(AppFunctionMap& table) {
    table.insert({
        {"getLoginInfo",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetLoginInfo()); })},
        {"getCurUserInfo",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetCurUserInfo()); })},
        {"getNewVersionInfo",
         RunnerFunction(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetNewVersionInfo()); })},
        {"checkUpdateWithoutUi", RunnerFunction(0, "",
                                                [](const AppCall& c, TavRunner& r) {
                                                    r.CheckUpdateWithoutUi();
                                                    c.ReturnBool(true);
                                                })},
        {"alreadyShowAnswerTips", TipFunction<&Pending::AlreadyShowAnswerTips>()},
        {"isShowListentestTips", TipFunction<&Pending::IsShowListentestTips>()},
        {"alreadyShowListentestTips", TipFunction<&Pending::AlreadyShowListentestTips>()},
        {"isShowTestHistoryTips", TipFunction<&Pending::IsShowTestHistoryTips>()},
        {"alreadyShowTestHistoryTips", TipFunction<&Pending::AlreadyShowTestHistoryTips>()},
        {"isShowTestVoiceTips", TipFunction<&Pending::IsShowTestVoiceTips>()},
        {"alreadyShowTestVoiceTips", TipFunction<&Pending::AlreadyShowTestVoiceTips>()},
        {"alreadyShowQytkOperationTip", TipFunction<&Pending::AlreadyShowQytkOperationTip>()},
        {"unreadNotice", RunnerFunction(0, "",
                                        [](const AppCall& c, TavRunner& r) {
                                            c.ReturnInt(Pending::GetUnreadNoticeCount(r));
                                        })},
        {"setReadNotice", RunnerFunction(1, "i",
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnBool(Pending::SetReadNotice(r, c.Int(0)));
                                         })},
        {"clearResourceAndRecord", TipFunction<&Pending::ClearResourceAndRecord>()},
    });
}

}  // namespace tav::bridge

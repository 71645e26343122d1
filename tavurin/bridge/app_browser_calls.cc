#include "tavurin/bridge/app_browser_calls.h"

#include "platform/browser/script_value_convert.h"
#include "tavurin/bridge/app_functions.h"
#include "tavurin/bridge/session_end.h"
#include "tavurin/bridge/web_app_origin.h"
#include "tavurin/runner/tav_runner.h"

using tav::browser::ListValue;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptContext;
using tav::browser::ScriptValue;
using tav::browser::ScriptValueList;
using tav::browser::ScriptValuePtr;
using tav::browser::ValueType;

namespace tav::bridge {

namespace {

struct BrowserSideFunction {
    const char* name;
    // What the renderer's own service object still has to do once the browser has run it.
    void (*afterBrowser)(TavRunner& runner);
};

// The databases (system and per-user), the upload queue built from them, and the values only
// the browser process learns: the session, the network state and the update state.
constexpr BrowserSideFunction kBrowserSide[] = {
    // Session: the browser forgets the login (and tells the companion), then this process.
    {"userLogout", ClearUserSession},
    {"isNetOnLine", nullptr},
    {"hasNewVersion", nullptr},
    {"getNewVersionInfo", nullptr},
    {"checkUpdateWithoutUi", nullptr},
    // Remembered logins and the user's profile (system database).
    {"getLoginInfo", nullptr},
    {"getCurUserInfo", nullptr},
    // Tips and notices.
    {"alreadyShowAnswerTips", nullptr},
    {"isShowListentestTips", nullptr},
    {"alreadyShowListentestTips", nullptr},
    {"isShowTestHistoryTips", nullptr},
    {"alreadyShowTestHistoryTips", nullptr},
    {"isShowTestVoiceTips", nullptr},
    {"alreadyShowTestVoiceTips", nullptr},
    {"alreadyShowQytkOperationTip", nullptr},
    {"unreadNotice", nullptr},
    {"setReadNotice", nullptr},
    {"clearResourceAndRecord", nullptr},
    // Books, unit information, scores, tasks, exams and activities.
    {"getTaskListNum", nullptr},
    {"getTaskHistoryListNum", nullptr},
    {"getPartAbcUnitInfo", nullptr},
    {"setUserCurBook", nullptr},
    {"getUserCurBook", nullptr},
    {"setUserCurBookExt", nullptr},
    {"getUserCurBookExt", nullptr},
    {"setUserCurBookPhonics", nullptr},
    {"getUserCurBookPhonics", nullptr},
    {"setUserCurBookExercise", nullptr},
    {"getUserCurBookExercise", nullptr},
    {"saveEvalScore", nullptr},
    {"saveTingShuoScore", nullptr},
    {"saveTingShuoTestScore", nullptr},
    {"saveIntegrationValue", nullptr},
    {"SaveListenTestScore", nullptr},
    {"SaveDanyuanListenTestScore", nullptr},
    {"saveZhuanxiangTestScore", nullptr},
    {"SaveKaTongScore", nullptr},
    {"saveTaotiScore", nullptr},
    {"saveEvalScoreEx", nullptr},
    {"saveQytkScore", nullptr},
    {"submitTask", nullptr},
    {"submitActivityTask", nullptr},
    {"loadUnitTypeContentMap", nullptr},
    // The package registry: the browser's is the one the imports fill and the start-up check
    // corrects (interrupted imports, changed units, dubbing packages without sentence data);
    // clearing it clears this process's too, which follows the page's own downloads.
    {"isUnitZipFileReady", nullptr},
    {"isWordExUnitZipFileReady", nullptr},
    {"clearUnitZipFileMap", [](TavRunner& runner) { runner.ClearUnitZipFileMap(); }},
    {"sendEvaluationScore", nullptr},
    {"sendEvaluationScoreEx", nullptr},
    {"alreadyOnceExitTest", nullptr},
    {"updateAnswerStr", nullptr},
    {"updateAnswerStrByActivity", nullptr},
    {"isShowTestingJump", nullptr},
    {"alreadyTestingOnce", nullptr},
    {"checkHasQytk", nullptr},
    {"setUserJoined", nullptr},
    {"hasActivity", nullptr},
    {"addTrainSpecial", nullptr},
    {"getTaskUploadStatus", nullptr},
    // The upload queue's hand-out, which marks the result rows.
    {"getNextUploadResultWav", nullptr},
    {"getNextUploadResultWavJson", nullptr},
    // Item texts marked up against the sentence forms: they need the local engine, which only
    // the browser process loads.
    {"getInnerTplFmtHtml", nullptr},
    {"getInnerTplFmtHtml_L2", nullptr},
    {"getActivityInnerTplFmtHtml", nullptr},
    {"getActivityInnerTplFmtHtml_L2", nullptr},
    // Playlists, dubbing records and the item-bank word libraries.
    {"NewPlayList", nullptr},
    {"AddWavToPlayList", nullptr},
    {"DelPlayList", nullptr},
    {"DelWavFromPlayList", nullptr},
    {"RenamePlayList", nullptr},
    {"ClearPlayList", nullptr},
    {"PublishDubbingData", nullptr},
    {"UpdatePublishDubbingData", nullptr},
    {"hitCountLstLibItem", nullptr},
    {"hitCountLexLibItem", nullptr},
    {"hitCountGramLibItem", nullptr},
    {"getNeedDownloadLstLibsInfo", nullptr},
    {"getNeedDownloadLstItemsInfo", nullptr},
    {"getLstlibItemsCountForUser", nullptr},
    {"getNeedDownloadLexLibsInfo", nullptr},
    {"getNeedDownloadLexItemsInfo", nullptr},
    {"getLexlibItemsCountForUser", nullptr},
    {"getNeedDownloadGramLibsInfo", nullptr},
    {"getNeedDownloadGramItemsInfo", nullptr},
    {"getGramlibItemsCountForUser", nullptr},
};

const BrowserSideFunction* FindBrowserSide(const std::string& name) {
    for (const BrowserSideFunction& entry : kBrowserSide)
        if (name == entry.name) return &entry;
    return nullptr;
}

// Script values <-> one list, each value an entry (see CopyV8ArrayToList for the kinds kept).
ListValue ToList(const ScriptValueList& values) {
    ScriptValuePtr array = ScriptValue::CreateArray(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        array->SetValue(static_cast<int>(i),
                        values[i] ? values[i] : ScriptValue::CreateUndefined());
    ListValue list;
    tav::browser::CopyV8ArrayToList(array, list);
    list.SetSize(values.size());
    return list;
}

ScriptValueList FromList(const ListValue& list) {
    ScriptValuePtr array = tav::browser::ListToV8Array(list);
    ScriptValueList values;
    for (int i = 0; i < array->GetArrayLength(); ++i) values.push_back(array->GetValue(i));
    return values;
}

ProcessMessagePtr Answer(bool handled, const ScriptValuePtr& retval) {
    auto answer = ProcessMessage::Create(kAppCallMessage);
    answer->GetArgumentList().SetBool(0, handled);
    answer->GetArgumentList().SetList(1, handled && retval ? ToList({retval}) : ListValue());
    return answer;
}

}  // namespace

bool RunsInBrowserProcess(const std::string& name) { return FindBrowserSide(name) != nullptr; }

bool CallAppFunctionInBrowser(const std::string& name, const ScriptValueList& args,
                              ScriptValuePtr& retval, bool* handled) {
    *handled = false;
    const BrowserSideFunction* entry = FindBrowserSide(name);
    auto context = ScriptContext::GetCurrent();
    if (!entry || !context) return false;
    tav::browser::FramePtr frame = context->GetFrame();
    if (!frame && context->GetBrowser()) frame = context->GetBrowser()->GetMainFrame();
    if (!frame) return false;

    auto message = ProcessMessage::Create(kAppCallMessage);
    message->GetArgumentList().SetString(0, name);
    message->GetArgumentList().SetList(1, ToList(args));
    ProcessMessagePtr answer;
    if (!frame->SendSyncProcessMessage(message, &answer)) return false;

    const ListValue* list = answer ? &answer->GetArgumentList() : nullptr;
    if (!list || answer->GetName() != kAppCallMessage ||
        !list->HasTypes({ValueType::kBool, ValueType::kList}) || !list->GetBool(0))
        return true;
    const ScriptValueList result = FromList(list->GetList(1));
    retval = result.empty() ? nullptr : result.front();
    *handled = true;
    if (entry->afterBrowser) {
        if (TavRunner* runner = TavRunner::Get()) entry->afterBrowser(*runner);
    }
    return true;
}

ProcessMessagePtr RunAppCallFromRenderer(const tav::browser::BrowserPtr& browser,
                                         const tav::browser::FramePtr& frame,
                                         const ProcessMessagePtr& message) {
    if (!message || message->GetName() != kAppCallMessage) return nullptr;
    (void)browser;
    // The sender as this process knows it: the page's own documents only, as for every message.
    if (!frame || !frame->IsValid() || !IsWebAppUrl(frame->GetURL())) return Answer(false, nullptr);
    const ListValue& list = message->GetArgumentList();
    if (!list.HasTypes({ValueType::kString, ValueType::kList})) return Answer(false, nullptr);
    const std::string name = list.GetString(0);
    const auto& table = AppFunctionTable();
    auto it = table.find(name);
    if (!RunsInBrowserProcess(name) || it == table.end()) return Answer(false, nullptr);

    const ScriptValueList args = FromList(list.GetList(1));
    if (!AppArgumentsFit(it->second, args)) return Answer(false, nullptr);
    ScriptValuePtr retval;
    const AppCall call{args, retval, nullptr};
    const bool handled = it->second.run(call);
    return Answer(handled, retval);
}

}  // namespace tav::bridge

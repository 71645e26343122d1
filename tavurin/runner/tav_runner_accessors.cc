// TavRunner: the server-given settings and the process's flags, forwarded to the settings
// service (runner_settings.h), and the page caches of the listening-and-speaking pages.
#include "common/log_helper.h"
#include "tavurin/runner/page_caches.h"
#include "tavurin/runner/runner_settings.h"
#include "tavurin/runner/tav_runner.h"

using Text = RunnerSettings::Text;
using Flag = RunnerSettings::Flag;

// Hands each setting, flag and counter to settings_ and each cached page reply to pageCaches_, so
// the methods here hold no state of their own and a value set through one is read back from the
// same object by its partner. Two macros write the getter and setter pairs from one line per
// entry; counters, storage details and version data have hand-written forwards because their
// signatures differ. Texts and maps come back by value, so a caller's copy does not change when
// the entry is set again. CheckUpdateWithoutUi alone makes a decision here, based on the stored
// version state.
#define TAV_SETTING_TEXT(Name, which)                                          \
    std::string TavRunner::Get##Name() const { return settings_->Get(which); } \
    void TavRunner::Set##Name(const std::string& text) { settings_->Set(which, text); }

// Name is pasted behind Get and Set, so this line defines GetStEvalResult and SetStEvalResult,
// both on Text::kStEvalResult. A new text needs its enumerator, the two declarations in the class
// and one line in this list; a name that differs from the declaration does not compile.
TAV_SETTING_TEXT(StEvalResult, Text::kStEvalResult)
TAV_SETTING_TEXT(StAppKey, Text::kStAppKey)
TAV_SETTING_TEXT(StSecretKey, Text::kStSecretKey)
TAV_SETTING_TEXT(StAppKeyOpen, Text::kStAppKeyOpen)
TAV_SETTING_TEXT(StSecretKeyOpen, Text::kStSecretKeyOpen)
TAV_SETTING_TEXT(ActivityInfo, Text::kActivityInfo)
TAV_SETTING_TEXT(UnitListJson, Text::kUnitListJson)
TAV_SETTING_TEXT(ActivityResUrl, Text::kActivityResUrl)
TAV_SETTING_TEXT(ActivityResultUrl, Text::kActivityResultUrl)
TAV_SETTING_TEXT(ActivityResultUpdateUrl, Text::kActivityResultUpdateUrl)
TAV_SETTING_TEXT(ActivityStageCacheQueryUrl, Text::kActivityStageCacheQueryUrl)
TAV_SETTING_TEXT(ActivityStageCacheUrl, Text::kActivityStageCacheUrl)
TAV_SETTING_TEXT(ActivityNoticePage, Text::kActivityNoticePage)
TAV_SETTING_TEXT(ActivityRankPage, Text::kActivityRankPage)
TAV_SETTING_TEXT(ActivityRulePage, Text::kActivityRulePage)
TAV_SETTING_TEXT(ActivityScoreListPage, Text::kActivityScoreListPage)
#undef TAV_SETTING_TEXT

std::string TavRunner::GetIFlyAppId() const { return settings_->Get(Text::kXfAppId); }
// Written by hand because the getter and the setter have no common stem to paste: GetIFlyAppId
// reads the same Text::kXfAppId entry that this method writes.
void TavRunner::SetXfSpeechEvaluationAppId(const std::string& appId) {
    settings_->Set(Text::kXfAppId, appId);
}

// Takes both method names whole, since the getters begin with Is, Has or Get and their stems do
// not always match the setter: HasUploadTestScore pairs with SetHasUploadTestScore, but
// IsNetOnLine with SetNetOnLine.
#define TAV_SETTING_FLAG(Getter, Setter, which)                     \
    bool TavRunner::Getter() const { return settings_->Is(which); } \
    void TavRunner::Setter(bool on) { settings_->Set(which, on); }

// Each line needs a Flag of its own. Two pairs given the same Flag would compile, and setting one
// would then silently change the other.
TAV_SETTING_FLAG(IsDebugMode, SetDebugMode, Flag::kDebugMode)
TAV_SETTING_FLAG(IsNetOnLine, SetNetOnLine, Flag::kNetOnline)
TAV_SETTING_FLAG(HasUploadTestScore, SetHasUploadTestScore, Flag::kHasUploadTestScore)
TAV_SETTING_FLAG(IsStEvalResultReady, SetStEvalResultReady, Flag::kStEvalResultReady)
TAV_SETTING_FLAG(GetXfSpeechEvaluationForTaskEnable, SetXfSpeechEvaluationForTaskEnable,
                 Flag::kXfTaskEnable)
TAV_SETTING_FLAG(GetXfSpeechEvaluationForActivityEnable, SetXfSpeechEvaluationForActivityEnable,
                 Flag::kXfActivityEnable)
TAV_SETTING_FLAG(GetXfSpeechEvaluationForTrainingEnable, SetXfSpeechEvaluationForTrainingEnable,
                 Flag::kXfTrainingEnable)
TAV_SETTING_FLAG(IsAppEvaluationDebug, SetAppEvaluationDebug, Flag::kAppEvaluationDebug)
TAV_SETTING_FLAG(IsLocalEngineReady, SetLocalEngineReady, Flag::kLocalEngineReady)
TAV_SETTING_FLAG(IsIFlySpeechReady, SetIFlySpeechReady, Flag::kIFlySpeechReady)
TAV_SETTING_FLAG(IsUserLoggedIn, SetUserLoggedIn, Flag::kUserLoggedIn)
TAV_SETTING_FLAG(IsBookListSynced, SetBookListSynced, Flag::kBookListSynced)
TAV_SETTING_FLAG(IsListenLibChecked, SetListenLibChecked, Flag::kListenLibChecked)
TAV_SETTING_FLAG(IsLexiconLibChecked, SetLexiconLibChecked, Flag::kLexiconLibChecked)
TAV_SETTING_FLAG(IsGrammarLibChecked, SetGrammarLibChecked, Flag::kGrammarLibChecked)
TAV_SETTING_FLAG(IsCartoonParamsDue, SetCartoonParamsDue, Flag::kCartoonParamsDue)
TAV_SETTING_FLAG(IsResultSyncPending, SetResultSyncPending, Flag::kResultSyncPending)
TAV_SETTING_FLAG(IsExternalUnitRes, SetExternalUnitRes, Flag::kExternalUnitRes)
#undef TAV_SETTING_FLAG

int TavRunner::GetStEvalFailCount() const { return settings_->StEvalFailCount(); }
// Overwrites the count whatever it was. To count one more failure use AddStEvalFailure, because a
// get followed by a set is two separate calls and a change made between them would be lost.
void TavRunner::SetStEvalFailCount(int count) { settings_->SetStEvalFailCount(count); }
int TavRunner::AddStEvalFailure() { return settings_->AddStEvalFailure(); }
// The limit travels with the request, so comparing and resetting are left to a single call of the
// service, and the returned bool is the service's answer.
bool TavRunner::ResetStEvalFailCountAt(int limit) {
    return settings_->ResetStEvalFailCountAt(limit);
}
int TavRunner::GetCheckTrainInfo() const { return settings_->CheckTrainInfo(); }
void TavRunner::SetCheckTrainInfo(int value) { settings_->SetCheckTrainInfo(value); }
int32_t TavRunner::GetResultListChanged() const { return settings_->ResultListChanged(); }
void TavRunner::SetResultListChanged(int32_t value) { settings_->SetResultListChanged(value); }

// The whole key set goes over in one call instead of through the single text setters above.
void TavRunner::ApplyEvalEngineKeys(const httpclient::EvalEngineKeys& keys) {
    settings_->ApplyEvalEngineKeys(keys);
}

// The braces fill OssInfo by position, and all four values are strings. Reordering the fields of
// OssInfo or the arguments here would still compile and would put, say, the bucket name where the
// host belongs.
void TavRunner::SetOssInfo(const std::string& accessId, const std::string& accessKey,
                           const std::string& bucketName, const std::string& resourceHost) {
    settings_->SetOssInfo(OssInfo{accessId, accessKey, bucketName, resourceHost});
}

OssInfo TavRunner::GetOssInfo() const { return settings_->GetOssInfo(); }
// serverBaseUrl_ belongs to the runner, not to the settings, so it has to be passed in with each
// request.
std::string TavRunner::GetResourceHost() const { return settings_->ResourceHostOr(serverBaseUrl_); }

// The flag and its two texts are handed over together, so callers need not set them in a
// particular order.
void TavRunner::SetNewVersionInfo(bool hasNewVersion, const std::string& versionNo,
                                  const std::string& versionRemark) {
    settings_->SetNewVersionInfo(hasNewVersion, versionNo, versionRemark);
}

bool TavRunner::HasNewVersion() const { return settings_->HasNewVersion(); }
std::string TavRunner::GetNewVersionInfo() const { return settings_->GetNewVersionInfo(); }

// Returns silently while no new version is recorded, so SetNewVersionInfo has to come first for
// this to have an effect. The callback in services_ is optional and therefore tested before use;
// without it the request ends in a log line.
void TavRunner::CheckUpdateWithoutUi() {
    if (!settings_->HasNewVersion()) return;
    if (services_.checkUpdateWithoutUi) {
        services_.checkUpdateWithoutUi();
    } else {
        TAV_LOG("update check: not available");
    }
}

std::string TavRunner::GetListenSpeakCategoryReply() const {
    return pageCaches_.Call(&PageCaches::ListenSpeakCategoryReply);
}
void TavRunner::SetListenSpeakCategoryReply(const std::string& text) {
    pageCaches_.Call(&PageCaches::SetListenSpeakCategoryReply, text);
}
std::map<int, std::string> TavRunner::GetListenSpeakCategoryChildren() const {
    return pageCaches_.Call(&PageCaches::ListenSpeakCategoryChildren);
}
// Takes the map by value and moves it on, so a caller that is done with its map can pass it with
// std::move and avoid copying every page text. The parameter must not be read after the move.
void TavRunner::SetListenSpeakCategoryChildren(std::map<int, std::string> children) {
    pageCaches_.Call(&PageCaches::SetListenSpeakCategoryChildren, std::move(children));
}
std::map<int, std::string> TavRunner::GetListenSpeakPaperPages() const {
    return pageCaches_.Call(&PageCaches::ListenSpeakPaperPages);
}
void TavRunner::SetListenSpeakPaperPages(std::map<int, std::string> pages) {
    pageCaches_.Call(&PageCaches::SetListenSpeakPaperPages, std::move(pages));
}
std::map<int, std::string> TavRunner::GetHistoryTestList() const {
    return pageCaches_.Call(&PageCaches::HistoryTestList);
}
void TavRunner::SetHistoryTestList(std::map<int, std::string> pages) {
    pageCaches_.Call(&PageCaches::SetHistoryTestList, std::move(pages));
}

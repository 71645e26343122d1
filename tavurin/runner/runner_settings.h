#pragma once
// RunnerSettings: what the server and the start-up tell the process and what it notes about
// itself: object-storage settings, the new version, the cloud engine's keys, the iFly app id,
// the activity addresses, the unit list and the last cloud result text, and the process's
// flags and counters (network, engines ready, evaluation switches, once-per-session syncs).
//
// Threads: any thread. Texts are copied in and out under one value lock, so a reader never
// meets a half-replaced text; flags and counters are atomics of their own.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "tavurin/httpclient/httpclient_values.h"
#include "tavurin/runner/tav_runner_types.h"

class RunnerSettings {
  public:
    enum class Text {
        kStEvalResult,
        kStAppKey,
        kStSecretKey,
        kStAppKeyOpen,
        kStSecretKeyOpen,
        kXfAppId,
        kActivityInfo,
        kUnitListJson,
        kActivityResUrl,
        kActivityResultUrl,
        kActivityResultUpdateUrl,
        kActivityStageCacheQueryUrl,
        kActivityStageCacheUrl,
        kActivityNoticePage,
        kActivityRankPage,
        kActivityRulePage,
        kActivityScoreListPage,
        kCount,
    };
    // Flags; all false at the start except kCartoonParamsDue and kResultSyncPending.
    enum class Flag {
        kDebugMode,
        kNetOnline,
        kHasUploadTestScore,
        kStEvalResultReady,
        kXfTaskEnable,
        kXfActivityEnable,
        kXfTrainingEnable,
        kAppEvaluationDebug,
        kLocalEngineReady,
        kIFlySpeechReady,
        kUserLoggedIn,
        kBookListSynced,
        kListenLibChecked,
        kLexiconLibChecked,
        kGrammarLibChecked,
        kCartoonParamsDue,
        kResultSyncPending,
        kExternalUnitRes,
        kCount,
    };

    RunnerSettings();

    std::string Get(Text which) const;
    void Set(Text which, const std::string& text);
    // The engine keys of a configuration reply (the open pair only when it has one), at once.
    void ApplyEvalEngineKeys(const httpclient::EvalEngineKeys& keys);

    void SetOssInfo(const OssInfo& info);
    OssInfo GetOssInfo() const;
    // The object storage's resource host, else `fallback`.
    std::string ResourceHostOr(const std::string& fallback) const;

    void SetNewVersionInfo(bool hasNewVersion, const std::string& versionNo,
                           const std::string& versionRemark);
    bool HasNewVersion() const { return hasNewVersion_; }
    // {"versionNo":"…","versionRemark":"…"}
    std::string GetNewVersionInfo() const;

    bool Is(Flag which) const { return flags_[Index(which)].load(); }
    void Set(Flag which, bool on) { flags_[Index(which)].store(on); }
    // Sets the flag and answers the value it had.
    bool Exchange(Flag which, bool on) { return flags_[Index(which)].exchange(on); }

    // Failed cloud evaluations. Add answers the count after this failure; ResetAt sets the
    // count back to 0 when it has reached `limit` (compare-and-swap, so a failure counted by
    // another evaluation in between is not lost below the limit) and answers whether it did.
    int StEvalFailCount() const { return stEvalFailCount_; }
    void SetStEvalFailCount(int count) { stEvalFailCount_ = count; }
    int AddStEvalFailure() { return stEvalFailCount_.fetch_add(1) + 1; }
    bool ResetStEvalFailCountAt(int limit);

    int CheckTrainInfo() const { return checkTrainInfo_; }
    void SetCheckTrainInfo(int value) { checkTrainInfo_ = value; }
    int32_t ResultListChanged() const { return resultListChanged_; }
    void SetResultListChanged(int32_t value) { resultListChanged_ = value; }

  private:
    static size_t Index(Text which) { return static_cast<size_t>(which); }
    static size_t Index(Flag which) { return static_cast<size_t>(which); }

    mutable std::mutex valueLock_;
    std::array<std::string, static_cast<size_t>(Text::kCount)> texts_;
    OssInfo ossInfo_;
    std::string newVersionNo_, newVersionRemark_;
    std::atomic<bool> hasNewVersion_{false};

    std::array<std::atomic<bool>, static_cast<size_t>(Flag::kCount)> flags_{};
    std::atomic<int32_t> stEvalFailCount_{0};
    std::atomic<int32_t> checkTrainInfo_{0};
    std::atomic<int32_t> resultListChanged_{0};
};

#pragma once
// TavRunner: the application service object, one per process, built by the process's entry
// point and handed to those who use it (Get() names it for the entry points only). It holds
// the start-up settings, the session of the logged-in pupil, the local databases, the seven
// job queues, the keyword and module maps and a set of small cached values, and implements the
// data-store operations behind the script API. The operations are implemented in several files
// by area (tav_runner_<area>.cc); the declarations below are grouped by the same areas.
//
// Threads: construction, Init* and Shutdown* run on the process's main thread while no other
// thread uses the object. Everything else may be called from any thread: values that change
// after start-up are guarded (the comment of each group says how). The store operations open
// their database per call and return their failure value when it is not open (always so in
// the renderer process, which never opens a database).
//
// Browser-only: a service touching the databases is a BrowserOnly<X> member (browser_only.h),
// built for ProcessRole::kBrowser only; forwards are x_.Call(&X::Op, ...), refused elsewhere.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "database/sql_database.h"
#include "platform/browser/weak_anchor.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_values.h"
#include "tavurin/runner/browser_only.h"
#include "tavurin/runner/tav_runner_types.h"

class ActivityRecords;
class AnswerRecords;
class ContestSender;
class DubbingFilters;
class DubbingService;
class EvaluationLogSender;
class ExamMessages;
class IntegralManager;
class ItemTemplates;
class KeyWordConfigs;
class ListenSpeakSender;
class PackageKeys;
class PageCaches;
class PlaylistService;
class RendererCallbacks;
class ResultSaver;
class ResultServerBackend;
class RunnerDatabases;
class RunnerQueues;
class RunnerSession;
class RunnerSettings;
class StEvaluationWrapper;
class UnitFolders;
class UnitInfo;
class UnitPackageRegistry;
class UploadList;
class UserItems;
class UserRecords;
class WordLibraries;
namespace tavurin {
class TavRecording;
}
namespace tav::browser {
class ProcessMessage;
class ScriptContext;
class ScriptValue;
using ProcessMessagePtr = std::shared_ptr<ProcessMessage>;
using ScriptContextPtr = std::shared_ptr<ScriptContext>;
using ScriptValuePtr = std::shared_ptr<ScriptValue>;
}  // namespace tav::browser
struct magic_set;
class TavRunner;

// The runner's weak reference (platform/browser/weak_anchor.h): for work registered for the whole
// process or posted to run later, which may outlive the runner it serves. It expires as the
// runner's destruction begins, and the destruction waits for the work that has locked it. Any
// thread.
using RunnerHandle = std::weak_ptr<TavRunner>;

// The runner is the host of the request classes (httpclient_host.h): it installs itself as
// such for its lifetime, and applies the values their reply parsers hand back (Apply*).
class TavRunner : public HttpClientHost {
  public:
    // The process's instance: the object whose constructor ran last and that still lives. For
    // the processes' entry points; everyone else is handed the runner (or its Handle()).
    static TavRunner* Get();

    // A runner of the browser process.
    TavRunner();
    // A runner of `role`'s process: the renderer's builds none of the browser-only services.
    explicit TavRunner(ProcessRole role);
    // Does not stop the queues: Shutdown or ShutdownRenderer must have run.
    ~TavRunner() override;
    TavRunner(const TavRunner&) = delete;
    TavRunner& operator=(const TavRunner&) = delete;

    // --- Start-up settings and lifecycle (tav_runner.cc) -------------------------------------
    // The setters run between construction and start-up.

    // The program folder; a trailing "/" is added when missing.
    void SetAppDir(const std::string& appDir);
    std::string GetAppDir() const override { return appDir_; }
    // The install folder, where the program's read-only files lie (tav::InstallDir() unless
    // set; tests point it at a folder of their own); a trailing "/" is added when missing.
    void SetInstallDir(const std::string& installDir);
    std::string GetInstallDir() const { return installDir_; }
    // The path of a read-only file of the program (tav::ReadOnlyFile in the install folder).
    std::string GetReadOnlyFile(const std::string& name) const;
    // The front end's folder (tav::FrontEndDir), with its trailing "/".
    std::string GetFrontEndDir() const;
    void SetServerBaseUrl(const std::string& url) { serverBaseUrl_ = url; }
    std::string GetServerBaseUrl() const override { return serverBaseUrl_; }
    void SetWebBaseUrl(const std::string& url) { webBaseUrl_ = url; }
    std::string GetWebBaseUrl() const override { return webBaseUrl_; }
    void SetClientVersionText(const std::string& text) { clientVersion_ = text; }
    // The client version; always "7.9" (the stored text only names what the entry handed in).
    std::string GetClientVersion() const override;
    // Referer of plain fetches: the root address of the product's web site (a setting,
    // $TAV_REFERER, with the product's address as default).
    std::string GetReferer() const override;
    // Services of higher layers; set before start-up (see RunnerServices).
    RunnerServices& Services() { return services_; }
    // The log-in-again requests of GetSessionKey; not owned. Null: renewal not available.
    void SetSessionBackend(SessionBackend* backend);
    // The clock of the time texts and the server time (seconds since 1970); tests fix it.
    // An empty function restores the system clock.
    void SetClock(std::function<int64_t()> clock);
    int64_t Now() const;

    // Browser process start-up: token, libcurl, the temporary folder recreated, the general
    // HTTP-handle pool, the services' start-up, the seven queues, the MIME database.
    void InitBrowser(const std::string& token);
    // Renderer process start-up: marks the object as the renderer's (no databases) and starts
    // the pools and queues as the browser process does, then the recorder.
    void InitRenderer(const std::string& token);
    // Browser process shut-down: queues, pools, libcurl, upload list, MIME database,
    // databases, engines.
    void Shutdown();
    // Renderer process shut-down: queues, pools, libcurl, upload list, recorder.
    void ShutdownRenderer();

    // Marks this object as the renderer process's (InitRenderer does it too): it then never
    // opens a database, since only the browser process may own the files; a browser-built
    // runner so flagged refuses all its browser-only services, as the renderer's does.
    void SetInRenderer(bool inRenderer) { inRenderer_ = inRenderer; }
    bool IsInRenderer() const { return inRenderer_; }
    // The process the runner was built for.
    ProcessRole Role() const { return gate_.role(); }
    // This runner's handle (see RunnerHandle).
    RunnerHandle Handle() const { return anchor_.Get(); }

    // The MIME type of a file from the MIME database ("" before start-up or when unknown).
    std::string GetMimeType(const std::string& path);

    // --- Plain accessors of the member table (tav_runner_accessors.cc) -----------------------
    // Values written by one handler at a time; texts are guarded by the value lock so that a
    // reader never sees a text while it is being replaced.

    int GetStEvalFailCount() const;
    void SetStEvalFailCount(int count);
    // One more failed cloud evaluation; the count after it. Failures of evaluations running at
    // the same time all count.
    int AddStEvalFailure();
    // Back to 0 when the count has reached `limit`, without losing a failure counted by
    // another evaluation in between; true when it was reset.
    bool ResetStEvalFailCountAt(int limit);
    void SetOssInfo(const std::string& accessId, const std::string& accessKey,
                    const std::string& bucketName, const std::string& resourceHost);
    OssInfo GetOssInfo() const;
    // The resource host of the object-storage settings, else the first server base address.
    std::string GetResourceHost() const;
    void SetNewVersionInfo(bool hasNewVersion, const std::string& versionNo,
                           const std::string& versionRemark);
    bool HasNewVersion() const;
    // {"versionNo":"…","versionRemark":"…"}
    std::string GetNewVersionInfo() const;
    // Asks the updater for a check without user interface when a new version is known.
    void CheckUpdateWithoutUi();
    bool IsNetOnLine() const;
    void SetNetOnLine(bool online);
    bool IsStEvalResultReady() const;
    void SetStEvalResultReady(bool ready);
    std::string GetStEvalResult() const;
    void SetStEvalResult(const std::string& result);
    std::string GetStAppKey() const;
    void SetStAppKey(const std::string& key);
    std::string GetStSecretKey() const;
    void SetStSecretKey(const std::string& key);
    std::string GetStAppKeyOpen() const;
    void SetStAppKeyOpen(const std::string& key);
    std::string GetStSecretKeyOpen() const;
    void SetStSecretKeyOpen(const std::string& key);
    // Stores the engine keys of a configuration reply (the open pair when it has one).
    void ApplyEvalEngineKeys(const httpclient::EvalEngineKeys& keys);
    std::string GetActivityInfo() const;
    void SetActivityInfo(const std::string& text);
    // The process's gateway to the cloud evaluation engine.
    StEvaluationWrapper& GetStEvaluationWrapper();
    std::string GetUnitListJson() const;
    void SetUnitListJson(const std::string& text);
    std::string GetActivityResUrl() const;
    void SetActivityResUrl(const std::string& url);
    std::string GetActivityResultUrl() const;
    void SetActivityResultUrl(const std::string& url);
    std::string GetActivityResultUpdateUrl() const override;
    void SetActivityResultUpdateUrl(const std::string& url);
    std::string GetActivityStageCacheQueryUrl() const;
    void SetActivityStageCacheQueryUrl(const std::string& url);
    std::string GetActivityStageCacheUrl() const;
    void SetActivityStageCacheUrl(const std::string& url);
    std::string GetActivityNoticePage() const;
    void SetActivityNoticePage(const std::string& url);
    std::string GetActivityRankPage() const;
    void SetActivityRankPage(const std::string& url);
    std::string GetActivityRulePage() const;
    void SetActivityRulePage(const std::string& url);
    std::string GetActivityScoreListPage() const;
    void SetActivityScoreListPage(const std::string& url);
    int GetCheckTrainInfo() const;
    void SetCheckTrainInfo(int value);
    bool IsDebugMode() const override;
    void SetDebugMode(bool on);
    bool HasUploadTestScore() const;
    void SetHasUploadTestScore(bool has);
    bool IsUserLoggedIn() const;
    void SetUserLoggedIn(bool loggedIn);
    bool IsLocalEngineReady() const;
    void SetLocalEngineReady(bool ready);
    bool IsIFlySpeechReady() const;
    void SetIFlySpeechReady(bool ready);
    // Evaluation configuration of the server.
    std::string GetIFlyAppId() const;
    void SetXfSpeechEvaluationAppId(const std::string& appId);
    bool GetXfSpeechEvaluationForTaskEnable() const;
    void SetXfSpeechEvaluationForTaskEnable(bool on);
    bool GetXfSpeechEvaluationForActivityEnable() const;
    void SetXfSpeechEvaluationForActivityEnable(bool on);
    bool GetXfSpeechEvaluationForTrainingEnable() const;
    void SetXfSpeechEvaluationForTrainingEnable(bool on);
    bool IsAppEvaluationDebug() const;
    void SetAppEvaluationDebug(bool on);
    // Once-per-session flags of the library synchronisations.
    bool IsBookListSynced() const;
    void SetBookListSynced(bool on);
    bool IsListenLibChecked() const;
    void SetListenLibChecked(bool on);
    bool IsLexiconLibChecked() const;
    void SetLexiconLibChecked(bool on);
    bool IsGrammarLibChecked() const;
    void SetGrammarLibChecked(bool on);
    // The dubbing filter lists are still to be fetched (true after construction).
    bool IsCartoonParamsDue() const;
    void SetCartoonParamsDue(bool due);
    // The first result-list synchronisation of the session is still due.
    bool IsResultSyncPending() const;
    void SetResultSyncPending(bool pending);

    // Caches of the listening-and-speaking exam pages (copies in and out, under the cache lock).
    std::string GetListenSpeakCategoryReply() const;
    void SetListenSpeakCategoryReply(const std::string& text);
    std::map<int, std::string> GetListenSpeakCategoryChildren() const;
    void SetListenSpeakCategoryChildren(std::map<int, std::string> children);
    std::map<int, std::string> GetListenSpeakPaperPages() const;
    void SetListenSpeakPaperPages(std::map<int, std::string> pages);
    // Reply texts of the test-history pages by page number (from 1).
    std::map<int, std::string> GetHistoryTestList() const;
    void SetHistoryTestList(std::map<int, std::string> pages);

    // Unpacking keys of unit packages that catalogue pages received from the server
    // (tav_runner_package_keys.cc). The keys stay in the browser process: a page hands the
    // front end kPackageKeyMarker instead, and the package download resolves the marker with
    // PackageKeyOf. A later key of a unit replaces the earlier one; an empty key removes it.
    static constexpr const char* kPackageKeyMarker = "native";
    void RememberPackageKey(int32_t unitType, int32_t unitId, const std::string& key);
    // The key of a unit; empty when none was remembered.
    std::string PackageKeyOf(int32_t unitType, int32_t unitId) const;

    // --- HTTP handles (tav_runner_queues.cc) -------------------------------------------------

    // The general pool of 4 handles of the plain requests; null when it refuses.
    CURL* AcquireCurlHandle() override;
    CURL* AcquireCurlHandleWithin(std::chrono::milliseconds wait) override;
    bool ReleaseCurlHandle(CURL* handle) override;
    CURL* AcquireUploadCurlHandle();
    bool ReleaseUploadCurlHandle(CURL* handle);
    CURL* AcquirePackageDownloadCurlHandle();
    bool ReleasePackageDownloadCurlHandle(CURL* handle);
    CURL* AcquireInterfaceCacheCurlHandle();
    bool ReleaseInterfaceCacheCurlHandle(CURL* handle);

    // --- Job queues (tav_runner_queues.cc) ---------------------------------------------------
    // Posting registers a record under a fresh process-wide job id and hands the id to the
    // queue's workers; it never waits. A refused post (queue absent, full or stopping) removes
    // the record again and returns false. Find returns the record (shared, so it stays valid
    // while the caller holds it) or null; Remove unregisters it; unknown ids are harmless.

    bool PostUploadJob(const std::string& replyName, tav::browser::BrowserPtr browser, JobTask task,
                       int32_t userId, const std::string& resultUuid,
                       const std::wstring& uploadItem, const std::string& filePath,
                       int32_t uploadId);
    bool PostPackageDownloadJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                                JobTask task, int32_t unitType, int32_t unitId,
                                const std::string& remotePath, const std::string& parasExt);
    bool PostEvalJob(const std::string& replyName, tav::browser::BrowserPtr browser, JobTask task,
                     int32_t param1, int32_t param2, const std::string& text1,
                     const std::string& text2);
    bool PostEvalJobEx(const std::string& replyName, tav::browser::BrowserPtr browser, JobTask task,
                       int32_t param1, int32_t param2, const std::string& text1,
                       const std::string& text2, int32_t ex1, int32_t ex2, int32_t ex3);
    bool PostEvalJobExEx(const std::string& replyName, tav::browser::BrowserPtr browser,
                         JobTask task, int32_t param1, int32_t param2, const std::string& text1,
                         const std::string& text2, const int32_t (&ex)[6]);
    bool PostRecordingJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                          JobTask task, const std::string& callbackId, int32_t browserId,
                          double seconds);
    bool PostRecordCombineJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                              JobTask task, const std::string& fileList, int32_t unitType,
                              int32_t unitId, float delay, int32_t firstTrackFlag,
                              int32_t secondTrackFlag);
    bool PostActivityRecordCombineJob(const std::string& replyName,
                                      tav::browser::BrowserPtr browser, JobTask task,
                                      const std::string& fileList,
                                      const std::string& activityFolder, float delay,
                                      int32_t firstTrackFlag, int32_t secondTrackFlag);
    bool PostExamMessageJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                            JobTask task, int32_t code, const std::string& text);
    bool PostInterfaceCacheJob(JobTask task, int32_t param, const std::string& text);
    // A request scored by the cloud engine, on the one worker of the cloud-evaluation queue: a
    // slow or silent engine holds neither the browser's file thread nor the local scoring of
    // the evaluation queue. The task is run once and forgotten; false when refused.
    bool PostCloudEvaluation(std::function<void()> task);

    std::shared_ptr<UploadJob> FindUploadJob(int32_t jobId);
    std::shared_ptr<UnitJob> FindPackageDownloadJob(int32_t jobId);
    // UnitJob, EvalJobEx or EvalJobExEx, as the caller posted.
    std::shared_ptr<UnitJob> FindEvalJob(int32_t jobId);
    std::shared_ptr<RecordJob> FindRecordingJob(int32_t jobId);
    // RecordCombineJob or ActivityRecordJob, as the caller posted.
    std::shared_ptr<CombineJobRecord> FindRecordCombineJob(int32_t jobId);
    std::shared_ptr<ExamMessageJob> FindExamMessageJob(int32_t jobId);
    std::shared_ptr<InterfaceCacheJob> FindInterfaceCacheJob(int32_t jobId);

    void RemoveUploadJob(int32_t jobId);
    void RemovePackageDownloadJob(int32_t jobId);
    void RemoveEvalJob(int32_t jobId);
    void RemoveRecordingJob(int32_t jobId);
    void RemoveRecordCombineJob(int32_t jobId);
    void RemoveExamMessageJob(int32_t jobId);
    void RemoveInterfaceCacheJob(int32_t jobId);

    // Number of records registered in a queue (0 when the queue is absent); for diagnostics.
    size_t UploadJobCount();
    size_t PackageDownloadJobCount();
    size_t EvalJobCount();
    size_t RecordingJobCount();
    size_t RecordCombineJobCount();
    size_t ExamMessageJobCount();
    size_t InterfaceCacheJobCount();

    // --- Messages to the exam-protection companion (tav_runner_exam_message.cc) ------------

    // Queues one message for the companion's object-storage process; returns at once. A text
    // longer than the record bound (1023 bytes) is refused and logged rather than cut. Messages
    // are delivered in the order they were queued.
    void SendExamMessage(int32_t code, const std::string& text);
    // Delivers one queued message (the companion-message queue's task).
    void DeliverExamMessage(int32_t jobId);

    // --- Session, credentials and tokens (tav_runner_session.cc) ---------------------------

    void SetLoginCredentials(const std::string& userName, const std::string& password,
                             uint8_t remember);
    // The session key; when the stored key is 0, logs in again first (ping, then login) and
    // returns the new key, or 0 when that failed. -1 until a login stored a key.
    int64_t GetSessionKey();
    void SetSessionKey(int64_t key);
    std::string GetTavAccessToken() const override;
    void SetTavAccessToken(const std::string& token);
    std::string GetAccessToken() const override;
    void SetAccessToken(const std::string& token);
    std::string GetLoginUuid() const override;
    void SetLoginUuid(const std::string& uuid);
    std::string GetLoginSign() const;
    void SetLoginSign(const std::string& sign);
    // Process-wide request serial: 1 for the first request, then 2, 3, … (wraps); the one of
    // the requests' tav_key header (httpclient_abstract::NextRequestSerial).
    static int32_t NextRequestSerial();
    // Applies an accepted login reply: for an operator login the account type or account
    // list it gave, else session key, credentials, tokens the reply held, login uuid and sign
    // (at once).
    void ApplyLoginSession(const httpclient::LoginSession& session);
    // Only the first positive server time of the process counts.
    void SetServerTime(int64_t seconds);
    int64_t GetServerTime() const override;
    // The arg token and the zoq token exclude each other: each setter empties the other.
    void SetArgToken(const std::string& token);
    std::string GetArgToken() const;
    void ClearArgToken();
    void SetZoqToken(const std::string& token);
    std::string GetZoqToken() const;
    void ClearZoqToken();
    void SetH5LoginUserType(int type);
    int GetH5LoginUserType() const override;
    void SetCurUserType(int type);
    int GetCurUserType() const;
    void SetMultiAccountList(const std::string& list);
    std::string GetMultiAccountList() const;
    // User strings.
    void SetCurUserGradeName(const std::string& text);
    std::string GetCurUserGradeName() const;
    void SetCurUserClassName(const std::string& text);
    std::string GetCurUserClassName() const;
    void SetCurUserName(const std::string& text);
    std::string GetCurUserName() const;
    void SetCurUserArea(const std::string& text);
    std::string GetCurUserArea() const;
    void SetCurUserCityId(const std::string& text);
    std::string GetCurUserCityId() const;
    void SetCurUserOrderType(int type);
    int GetCurUserOrderType() const;
    void SetCurUserMsg(const std::string& text);
    std::string GetCurUserMsg() const;
    void SetExternalUnitRes(bool external);
    bool IsExternalUnitRes() const;
    void SetResultListChanged(int32_t value);
    int32_t GetResultListChanged() const;

    // --- Keyword configurations and modules (tav_runner_keywords.cc) -----------------------
    // Kept by KeyWordConfigs, which replaces a reply's maps whole.

    void ClearKeyWordConfigs();
    // The word is trimmed and lower-cased (ASCII); an empty word stores nothing.
    void AddKeyWordConfigByWord(const std::string& word, const KeyWordConfig& config);
    // Ids below 1 store nothing.
    void AddKeyWordConfigById(int32_t id, const KeyWordConfig& config);
    // Replaces both maps with the settings of a keyword reply.
    void ApplyKeyWordList(const httpclient::KeyWordList& list);
    KeyWordConfig GetKeyWordConfigByWord(const std::string& word) const;
    KeyWordConfig GetKeyWordConfigById(int32_t id) const;
    // Items "<module id>@<mask>"; other shapes are skipped; a repeated id keeps its first mask.
    bool SetUserModules(const std::vector<std::string>& items);
    void ClearUserModules();
    int GetUserModuleMaskByMId(const std::string& moduleId) const;
    // M_03 or M_02 with mask 1, else any order type but 0.
    bool IsRealTimeEvalMode() const;

    // --- Time stamps, UUIDs, cartoon filters (tav_runner_services.cc) ----------------------

    // The local time now as yyyyMMddHHmmss.
    std::string GetCurTimeString() const override;
    // A new random UUID, lower-case 8-4-4-4-12.
    static std::string CreateUuid();
    // Makes request stamps strictly increasing within the process: a stamp not above the last
    // one handed out becomes the last one plus one second (calendar arithmetic); the caller's
    // text is replaced by it. Returns the stamp handed out.
    std::string GetUniqueTimeStamp(std::string& stamp) override;
    // The smallest value text of each filter map, "0" when the map is empty.
    std::string GetCartoonDiff() const;
    std::string GetCartoonVoiceType() const;
    std::string GetCartoonFilmType() const;
    // The filter maps (value text → display name), replaced whole by the parameter request.
    void SetCartoonFilters(std::map<std::string, std::string> voiceTypes,
                           std::map<std::string, std::string> filmTypes,
                           std::map<std::string, std::string> difficulties);
    // Adds the values of a parameter reply to the three maps; a known value keeps its name.
    void MergeCartoonFilters(const httpclient::CartoonFilters& filters);
    std::map<std::string, std::string> GetCartoonVoiceTypes() const;
    std::map<std::string, std::string> GetCartoonFilmTypes() const;
    std::map<std::string, std::string> GetCartoonDifficulties() const;
    // The pupil's current dubbing filter selection ("-1", "0", "1" after construction).
    void SetSelectedCartoonFilters(const std::string& difficulty, const std::string& voiceType,
                                   const std::string& filmType);
    std::string GetSelectedCartoonDifficulty() const;
    std::string GetSelectedCartoonVoiceType() const;
    std::string GetSelectedCartoonFilmType() const;

    // --- Small services (tav_runner_services.cc) ---------------------------------------------

    // Writes the UTF-8 payload into a new hand-over file <program folder>temp/<uuid>.data and
    // returns the uuid; "" when the file cannot be written.
    std::string SaveTempDataFile(const std::string& payloadUtf8);
    // Reads a hand-over file back (system code page) and deletes it; "" when missing or when
    // the name is not a hand-over name.
    std::string LoadTempDataFile(const std::string& name);
    // Renders one template page; "" when no page class serves it or no renderer is installed.
    std::string RenderTemplatePage(const std::string& templatePath, const std::string& query);
    // Decodes an MP3 file into a 16-bit WAV file, one at a time per process: 0 on success, -1
    // on failure.
    int DecodeMp3ToWav(const std::string& mp3Path, const std::string& wavPath);

    // --- Remembered logins and the current user (tav_runner_login_store.cc) ----------------

    // The logged-in user's id; -1 until a login (0 or less means nobody).
    int GetCurUserId() const override { return curUserId_; }
    // Makes `userId` the current user and closes the per-user database (also when the id stays
    // the same), so that the next operation opens the file of the user now current; empties
    // the keyword and module maps.
    void CloseUserDatabase(int userId);
    std::string GetLoginInfo();
    void SetLastLoginUserId(int userId);
    // Also runs the once-per-version reset of the user's catalogue state.
    std::string GetCurUserInfo();
    void UserPasswordChange();
    // The stored form of a remembered password: protected with the user's data protection
    // (hex); the plain text when protection is not available. Used by the login's writer.
    static std::string ProtectPassword(const std::string& password);
    std::string ProtectStoredPassword(const std::string& password) const override {
        return ProtectPassword(password);
    }
    // The password of a stored value: unprotected, or the value itself when it is not a
    // protected text (rows stored in plain text stay readable).
    static std::string UnprotectPassword(const std::string& stored);

    // --- Initialisation items, activity lookups, counts (tav_runner_user_items.cc) ---------

    bool GetMenuString(std::string& menu);
    void SetMenuString(std::string menu);
    int AddTrainSpecial(int unitId, int count);
    bool HasActivityEx(int activityId, int stageId, bool& sameCity, bool& isEventPage,
                       std::string& url);
    bool HasActivity(int activityId, int stageId, bool& sameCity);
    // The prefix of activity event pages (<activity root>tavGate/event/?eventCode=), the root
    // being $TAV_ACTIVITY_URL or else https://$TAV_ACTIVITY_HOST/; empty when neither is set.
    static std::string ActivityEventPagePrefix();
    // Whether an activity address holds the event page prefix; never without a prefix.
    static bool IsActivityEventAddress(const std::string& url);
    int GetTaskListNum();
    int GetTaskHistoryListNum();
    bool GetTaskListNums(int& openCount, int& overdueCount);
    bool GetDailyScore(int& count, double& average, const std::string& day);

    // --- Synchronisation time stamps (tav_runner_timestamps.cc) ----------------------------

    std::string GetZipLogTimeStamp();
    void SetZipLogTimeStamp(const std::string& stamp);
    std::string GetBookExerciseTimeStamp();
    void SetBookExerciseTimeStamp(const std::string& stamp);
    std::string GetPartAbcCatalogTimeStamp();
    void SetPartAbcCatalogTimeStamp(const std::string& stamp);
    std::string GetTestCatalogTimeStamp();
    void SetTestCatalogTimeStamp(const std::string& stamp);
    std::string GetTestHistoryTimeStamp();
    void SetTestHistoryTimeStamp(const std::string& stamp);
    std::string GetFilmTrackCatalogTimeStamp();
    void SetFilmTrackCatalogTimeStamp(const std::string& stamp);

    // --- Unit type content map (tav_runner_unit_info.cc) -----------------------------------
    // Kept by UnitInfo, which swaps a rebuilt map in whole.

    bool LoadUnitTypeContentMap();
    bool FindUnitTypeContent(int unitId, int unitType, std::string& unitName,
                             std::string& content) const;

    // --- Current book settings (tav_runner_books.cc) ---------------------------------------

    bool SetUserCurBookInfo(int bookId, const std::string& name);
    bool SetUserCurBook(int bookId);
    std::string GetUserCurBookName();
    int GetUserCurBook();
    bool SetUserCurBookExtInfo(int bookId, const std::string& name);
    bool SetUserCurBookExt(int bookId);
    int GetUserCurBookExtInfo(std::string& name);
    int GetUserCurBookExt();
    bool SetUserCurBookPhonicsInfo(int bookId, const std::string& name, const std::string& picUrl);
    bool SetUserCurBookPhonics(int bookId);
    int GetUserCurBookPhonicsInfo(std::string& name, std::string& picUrl);
    int GetUserCurBookPhonics();
    bool SetUserCurBookExerciseInfo(int bookId, const std::string& name);
    bool SetUserCurBookExercise(int bookId);
    int GetUserCurBookExerciseInfo(std::string& name);
    int GetUserCurBookExercise();

    // --- Operating system and task remark (tav_runner_system_info.cc) ----------------------

    // The systemVersion text of the login: the distribution's name with the kernel's release
    // and machine, "unknownOperatingSystem." when nothing is known.
    std::string GetOsName() const override;
    std::string GetTaskRemark(int taskId);

    // --- Result savers and task submission: forwards to ResultSaver (result_saver.h) -------
    std::string SaveEvalScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                              int32_t type, int32_t actionType, double score, int32_t state,
                              int32_t fileNo);
    std::string SaveKydsEvalScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                  int32_t type, int32_t actionType, double score, int32_t state,
                                  int32_t fileNo, const std::string& serviceUrl);
    std::string SaveTingShuoScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                  int32_t type, int32_t actionType, double score, int32_t state,
                                  int32_t fileNo);
    std::string SaveTingShuoTestScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                      int32_t type, int32_t actionType, double score, int32_t state,
                                      int32_t fileNo);
    std::string SaveKaTongScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                int32_t type, int32_t actionType, double score, int32_t state,
                                int32_t fileNo, const std::string& sendData);
    std::string SaveListenTestScore(const std::string& resultUuid, int32_t taskId,
                                    int32_t actionType, const std::string& relationId, double score,
                                    const std::string& answers, int32_t type);
    std::string SaveDanyuanListenTestScore(const std::string& resultUuid, int32_t taskId,
                                           int32_t actionType, const std::string& relationId,
                                           double score, const std::string& answers, int32_t type);
    std::string SaveZhuanxiangTestScore(const std::string& resultUuid, int32_t unitId,
                                        int32_t state, const std::string& relationId, double score,
                                        const std::string& answers, int32_t type);
    std::string SaveTaotiScore(const std::string& resultUuid, int32_t taskId, double fraction,
                               const std::string& sendData, int32_t unitId, int32_t unitType,
                               int32_t actionType);
    std::string SaveEvalScoreEx(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                int32_t type, int32_t actionType, double score, int32_t state,
                                int32_t fileNo, const std::string& sendData);
    std::string SaveQytkScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                              int32_t type, int32_t actionType, double score, int32_t state,
                              int32_t fileNo, const std::string& sendData);
    bool SubmitTask(int32_t taskId);
    bool SubmitActivityTask(int32_t activityId, int32_t stageId, int32_t resGroupId);

    // --- Reward points and integration values (tav_runner_points.cc) ------------------------

    // The points manager of this runner, built with it in the browser process. The renderer's
    // runner has none: there the call is refused and throws std::logic_error.
    IntegralManager& Integrals();
    // The daily login step of the points manager (IntegralManager::OnLogin) for the user just
    // logged in; refused in the renderer's runner, answering false.
    bool AwardLoginPoints();
    // A local addition of an integration value; false when the table is missing or on error.
    bool SaveIntegrationValue(int32_t actionType, int32_t relationId, int32_t level,
                              double fraction);
    // Pending additions: 0.5 per level-1 and 1.0 per level-2 row not uploaded or deleted.
    double GetPendingIntegrationValue(int32_t actionType, int32_t relationId) override;
    // The server's value of the item plus the pending additions.
    double GetIntegrationValue(int32_t actionType, int32_t relationId);

    // --- Contest results and question-set hand-in (tav_runner_contest.cc) ------------------
    // Deliveries go through the installed ResultServerBackend (none: not delivered); the sends
    // forward to ContestSender (contest_sender.h).

    // Not owned; null removes it.
    void SetResultServerBackend(ResultServerBackend* backend) { resultServer_ = backend; }
    ResultServerBackend* GetResultServerBackend() const { return resultServer_.load(); }
    // Posts the stage data and keeps a row (when `resultUuid` is given) that is delivered, or
    // left for the result synchronisation (state 1097). The reply's "msg" when not delivered.
    std::string SendKydsStageCacheEx(int32_t eventId, int32_t stageId,
                                     const std::string& resultUuid, double score,
                                     const std::string& stageData);
    // The same for a stage result (state 1098).
    std::string SendKydsResultEx(int32_t eventId, int32_t stageId, const std::string& resultUuid,
                                 double score, const std::string& stageDetail);
    bool SendKydsResultUpdateEx(const std::string& resultUpdate);
    // The reply's "queryCode" of a successful hand-in, else "".
    std::string SendTaotiHandInPaper(const std::string& answer, const std::string& paperId);

    // --- Listening-speaking result senders and inner item templates ------------------------
    // (tav_runner_tingshuo.cc, tav_runner_inner_templates.cc)
    // Senders: forwards to ListenSpeakSender (listen_speak_sender.h).
    std::string SendTingShuoExamPaper(const std::string& serverUrl, int fileNo,
                                      const std::string& answerSheet, int paperId, int paperType,
                                      std::string& message, int submitEvalMode,
                                      const std::string& paramData);
    std::string SendTingShuoServiceData(const std::string& encryptedUrl, int fileNo,
                                        const std::string& answerSheet, int paperId, int paperType,
                                        std::string& message, int submitEvalMode,
                                        const std::string& paramData);
    std::string SendTingShuoPaper(int fileNo, const std::string& answerSheet, int paperId,
                                  int paperType, std::string& message, int submitEvalMode,
                                  const std::string& paramData);
    std::string SendTingShuoTempPaper(int fileNo, const std::string& answerSheet, int paperId,
                                      int paperType, std::string& message, int submitEvalMode);
    // HTML fragments of a unit's (or contest activity's) item texts, rendered from its list.xml
    // by the local engine's text processing: "" until the local engine is ready, and for the
    // two whole-item forms also while web/pop_reading_ifm_inner.fmt is missing. Caller's
    // thread, no lock.
    std::string GetInnerTplFmtHtml(int unitId, int unitType);
    std::string GetInnerTplFmtHtml_L2(int unitId, int clauseId, int unitType);
    std::string GetActivityInnerTplFmtHtml(const std::string& fileId);
    std::string GetActivityInnerTplFmtHtml_L2(const std::string& fileId, int clauseId);

    // --- Exam scores and paper answers: forwards to AnswerRecords (answer_records.h) -------
    bool SendEvaluationScore(int32_t paperId, double paperScore, double evalScore,
                             const std::string& evalScoreDetail, const std::string& reportContent);
    bool SendEvaluationScoreEx(int32_t testId, int32_t paperId, double paperScore, double evalScore,
                               const std::string& evalScoreDetail, const std::string& reportContent,
                               const std::string& resultContent, const std::string& answer);
    bool UpdateAnswerStr(int32_t testId, int32_t paperId, const std::string& answer,
                         const std::string& resultContent);
    bool UpdateAnswerStrByActivity(int32_t testId, int32_t paperId, const std::string& answer,
                                   const std::string& resultContent);
    bool UpdateAnswerStrByTask(int32_t taskId, int32_t unitId, int32_t unitType, int32_t actionType,
                               double paperScore, double evalScore,
                               const std::string& evalScoreDetail, const std::string& answer,
                               const std::string& resultContent, bool isReportEmpty);
    bool AddTaskAnswerStr(int32_t taskId, int32_t unitId, int32_t unitType, int32_t actionType,
                          double paperScore, double evalScore, const std::string& answer);

    // --- Playlists and joined recordings (tav_runner_playlists.cc) --------------------------
    // Forwards to PlaylistService (playlist_service.h), which documents each operation.
    bool AddWavToPlayList(const std::string& playListId, int unitId, int unitType,
                          const std::string& wavUrl);
    bool DelWavFromPlayList(int id);
    bool NewPlayList(const std::string& playListId, const std::string& playListName,
                     const std::string& clonedPlayListId);
    bool RenamePlayList(const std::string& playListId, const std::string& playListName);
    bool DelPlayList(const std::string& playListId);
    bool ClearPlayList(const std::string& playListId);
    bool JoinWavFiles(int unitId, int unitType, const std::vector<std::string>& fileList,
                      const std::string& destFile);

    // --- Task upload status (tav_runner_uploads.cc, UploadList) ---------------------------

    // [{"id":N,"isUploaded":N,"isUploadedWav":N},...] of the task's result rows; "[]" for none.
    std::string GetTaskUploadStatus(int objId);

    // --- Dubbing records (tav_runner_dubbing.cc) --------------------------------------------
    // Forwards to DubbingService (dubbing_service.h), which documents each operation: rows of
    // tav_filmsharedtrack with their media files, the temporary state, the homework dubbing.
    bool SaveNewKydsMyDubbingData(int32_t unitId, const std::string& resultUuid,
                                  const std::string& publicName, int32_t publicType,
                                  const std::string& fileText, float fraction,
                                  const std::string& paramData, const std::string& serviceUrl);
    std::string SaveMyDubbingDataZy(int32_t unitId, const std::string& resultUuid,
                                    const std::string& publicName, int32_t publicType,
                                    const std::string& fileText, float fraction,
                                    const std::string& paramData);
    bool SaveMyDubbingData(int32_t unitId, const std::string& resultUuid,
                           const std::string& publicName, int32_t publicType,
                           const std::string& fileText, float fraction,
                           const std::string& paramData);
    bool PublishDubbingData(int32_t unitId, const std::string& publicName, int32_t publicType,
                            const std::string& fileText, float fraction);
    bool UpdatePublishDubbingData(int32_t unitId, const std::string& publicName,
                                  int32_t publicType);
    bool DubSaveTempData(int32_t unitId, const std::string& resultUuid, const std::string& unitType,
                         int32_t objId, int32_t actionType, const std::string& detailList,
                         const std::string& paramData, const std::string& role);
    bool ZuoyeDubbingData(int32_t unitId, const std::string& publicName, int32_t publicType,
                          const std::string& fileText, float fraction,
                          const std::string& resultUuid);
    // Public address prefix of dubbing media ($TAV_STORAGE_URL_PREFIX, else the resource host),
    // ending in "/".
    std::string StorageUrlPrefix() const;

    // --- Evaluation logs: forwards to EvaluationLogSender (evaluation_log_sender.h) -------
    bool SendEvaluationLog(int unitType, int unitId, const std::string& senId,
                           const std::string& wavFileName, const std::string& datFileName,
                           double score, int evalType, int spendTime);
    bool SendActivityEvaluationLog(const std::string& unitType, const std::string& unitId,
                                   const std::string& wavFileName, const std::string& datFileName,
                                   double score, int evalType, int spendTime);
    bool SendEvaluationLogEx(int unitType, int unitId, const std::string& senId,
                             const std::string& wavFileName, const std::string& datFileName,
                             double score, int evalType, int spendTime, int evalModel, int taskId,
                             int actionType);
    bool SendTaotiEvaluationLog(int unitType, const std::string& unitId, const std::string& senId,
                                const std::string& wavFileName, const std::string& datFileName,
                                double score, int evalType, int spendTime, int evalModel,
                                int taskId, int actionType, int questionType, int openEvalType,
                                const std::string& recordId);
    bool SendOpenEvaluationLog(int unitType, int unitId, const std::string& senId,
                               const std::string& wavFileName, const std::string& datFileName,
                               double score, int evalType, int spendTime, int evalModel, int taskId,
                               int actionType, int questionType, int openEvalType,
                               const std::string& recordId);

    // --- Item-bank word libraries (tav_runner_word_libs.cc) ---------------------------------
    // Answered by WordLibraries, per bank (listening Lst, lexicon Lex, grammar Gram) in sys.db:
    // the libraries of the pupil's grade never imported and the items whose content is missing
    // or out of date (JSON arrays in the system code page), the number of current items of the
    // pupil's grade, and a use counter per item (its row id).

    std::string GetNeedDownloadLstLibsInfo();
    std::string GetNeedDownloadLstItemsInfo();
    int GetLstlibItemsCountForUser();
    bool HitCountLstLibItem(int recId);
    std::string GetNeedDownloadLexLibsInfo();
    std::string GetNeedDownloadLexItemsInfo();
    int GetLexlibItemsCountForUser();
    bool HitCountLexLibItem(int recId);
    std::string GetNeedDownloadGramLibsInfo();
    std::string GetNeedDownloadGramItemsInfo();
    int GetGramlibItemsCountForUser();
    bool HitCountGramLibItem(int recId);
    // Whether unit_zip_dl/<folder>/__tav__ exists; false for an absolute folder or a ".." part.
    bool IsWordExUnitZipFileReady(const std::string& folder);
    // The grade code ("g1".."g12") of the pupil's grade name; "" for any other name.
    std::string GetCurUserGradeCode() const;

    // --- Unit-package registry (tav_runner_packages.cc) -------------------------------------
    // Kept by UnitPackageRegistry (one per process, its own lock), filled by UnitFolders.

    // The unit folder "unit_zip_dl" is created when missing; otherwise the units whose
    // changed-unit check (`changedUnitCheck`, may be empty) reports them changed are deleted
    // first (browser process only), then every unit folder holding "__tav__" is registered.
    void UnitFolderStartup(bool inRenderer,
                           const std::function<void()>& changedUnitCheck = nullptr);
    // The start-up's default (RunnerServices::unitFolderStartup unset): UnitFolderStartup with
    // the changed-unit check over the session backend (browser process). Nothing without a
    // program folder.
    void RunUnitFolderStartup(bool inRenderer);
    // Asks the server (SessionBackend::GetChangedUnits) which units changed since the stored
    // time stamp, deletes the first type folder 0..17 of each, and stores the new time stamp.
    // Any failure leaves the folders and the stamp as they are.
    void RemoveChangedUnits();
    bool IsUnitZipFileReady(int32_t unitType, int32_t unitId) const;
    void ClearUnitZipFileMap();
    // Registers a completed package (after an import); an existing entry stays.
    void SetUnitZipFileReady(int32_t unitType, int32_t unitId);
    // Whether film_wav_dl/<last path component> exists.
    bool IsDubbingFileReady(const std::string& path) const;
    // The folder of a unit's package by the folder rules.
    std::string UnitZipFolder(int32_t unitType, int32_t unitId) const;

    // --- Unit-package downloads (renderer thread) (tav_runner_uzf_downloads.cc) -------------
    // The renderer asks the browser process for a package ("JsExt.UzfDownload") and keeps the
    // page's callbacks per unit until a final status ("TAV_OK", "TAV_ERROR") arrives.

    // Registers the unit (not ready, progress 0) when unknown, sends the request through the
    // context's browser and registers `function` (when it is a function) under a new id
    // "uzf_dl#<uuid>", which is returned ("" without a function). `progress` is set to 0.
    std::string DownloadUnitZipFile(int32_t unitType, int32_t unitId, const std::string& remotePath,
                                    const std::string& parasExt, int32_t browserId,
                                    const tav::browser::ScriptContextPtr& context,
                                    const tav::browser::ScriptValuePtr& function,
                                    int32_t& progress);
    // Removes one registration; true when it existed.
    bool RemoveUzfDownloadCallback(int32_t unitType, int32_t unitId, const std::string& callbackId,
                                   int32_t browserId);
    // Removes every registration of that context (units left without one keep their key).
    bool RemoveAllUzfDownloadCallback(const tav::browser::ScriptContextPtr& context);
    // A "JsExt.UzfDownload" reply (unit type, unit id, status): every callback of the unit is
    // called, then the registry is updated (progress, ready, or the entry removed) and a final
    // status drops the unit's callbacks. Other shapes are ignored.
    void OnUzfDownloadMessage(const tav::browser::ProcessMessagePtr& message);
    // Number of callbacks registered for a unit; for diagnostics and tests.
    size_t UzfDownloadCallbackCount(int32_t unitType, int32_t unitId) const;
    // The registry entry's last progress; -1 when the unit is not registered.
    int32_t GetUnitZipFileProgress(int32_t unitType, int32_t unitId) const;

    // --- Unit information of practice units and tests (tav_runner_unit_info.cc) ------------
    // Answered by UnitInfo for the unit player (JSON, system code page): the neighbours in the
    // catalogue (free practice only, object id 0; 0 where the package is not ready), the stored
    // result of a homework task (object id > 0) and, for a practice unit, its list.xml.

    // "" when unit_zip_dl or the unit's list.xml is missing, or the catalogue cannot be read.
    std::string GetPartAbcUnitInfo(int32_t objId, int32_t unitId, int32_t unitType,
                                   const std::string& grade);
    std::string GetTestCatalogUnitInfo(int32_t objId, int32_t testId, const std::string& grade);

    // --- Clearing the user's resources and records (tav_runner_packages.cc) ----------------
    // Done by UnitFolders.

    // Empties the user's synchronised lists, scores and records (keeping results, scores,
    // points and dubbings not yet uploaded), resets the current books and time stamps,
    // empties the item-bank catalogues and deletes the downloaded packages and images. True
    // when every step succeeded; the first failure ends the work.
    bool ClearResourceAndRecord();

    // --- Per-user flags in tav_initializeInfo (tav_runner_flags.cc) -------------------------
    // Each fact is an item (initValue "true") of the per-user table; the Is* tip and icon
    // readers answer true while the item is absent (show it), IsShowTestingJump and
    // IsUserJoined while it is present. All false without an open per-user database.

    bool AlreadyShowAnswerTips();
    bool IsShowListentestTips();
    bool AlreadyShowListentestTips();
    bool IsShowTestHistoryTips();
    bool AlreadyShowTestHistoryTips();
    bool IsShowTestVoiceTips();
    bool AlreadyShowTestVoiceTips();
    bool AlreadyShowQytkOperationTip();
    bool AlreadyOnceExitTest(int testId, int paperId);
    bool IsShowTestingJump(int testId);
    bool AlreadyTestingOnce(int testId);
    bool IsShowPrizeNewIcon();
    bool AlreadyShowPrizeNewIcon();
    bool IsUserJoined(int activityId, int stageId);
    bool SetUserJoined(int activityId, int stageId);

    // --- Notice counters and the new-test count (tav_runner_flags.cc) -----------------------

    int GetUnreadNoticeCount();
    // Marks the first notice of the server id read; false when none is stored.
    bool SetReadNotice(int msgId);
    // The server's count of new tests (0 when it cannot be asked).
    int GetQytkListNum();

    // --- Upload queue, progress and hand-out (tav_runner_uploads.cc) -----------------------
    // Forwards to this process's UploadList (upload_list.h), which documents each operation;
    // TaskWavSaveEx also takes the row out of the local-only state, and the Json forms mark
    // upload row `uploadId` done and answer {"uploadid":N,"nextresultwav":"stem" }.
    bool LoadResultWavList();
    bool TaskWavSave(const std::string& resultUuid, int32_t flag, const std::string& sendData);
    bool TaskWavSaveEx(const std::string& resultUuid, int32_t flag, const std::string& sendData);
    bool HasUploadJobs();
    bool HasUploadJobsJson(std::string& progress);
    std::string GetNextUploadResultWav(const std::string& preFinishedResultWav);
    std::string GetNextUploadResultWavJson(int32_t uploadId,
                                           const std::string& preFinishedResultWav);

    // --- Local databases (tav_runner_database.cc) ------------------------------------------

    // sys.db in the program folder: opened, created and upgraded by the first call in the
    // browser process; later calls return it at once. The result may be closed (renderer
    // process, no program folder, a file that cannot be opened): callers test isOpen().
    sql::Database& OpenSystemDatabase() override;
    // "<user id>.db" of the current user, opened, created and upgraded by the first call after
    // a login; closed while nobody is logged in and in the renderer process.
    sql::Database& OpenUserDatabase() override;
    // How often this runner refused a call of a browser-only service, a database asked for in
    // the renderer among them; each is work that belongs to the browser process. For
    // diagnostics and tests.
    size_t RefusedDatabaseRequests() const;

    // === Renderer recording and upload bridging (tav_runner_renderer_bridge.cc) ===========
    // The page's callbacks of single uploads (done by the browser process) and of microphone
    // recordings (done here on the recording queue). Renderer thread only: the registries have
    // no lock; work that ends elsewhere re-posts its message to the renderer thread (see
    // tav_runner_renderer_bridge.h).
    // Asks the browser process to upload `wavFile` (UTF-8) and registers the callback under
    // (uploadId, wavFile); several callbacks may wait for one upload. Answers the callback id
    // ("uploadwf_dl#<uuid>"), "" when the callback is no function (the request is still sent).
    std::string UploadWavFile(int32_t uploadId, const std::string& wavFile, int32_t browserId,
                              const tav::browser::ScriptContextPtr& context,
                              const tav::browser::ScriptValuePtr& callback);
    // Hands a "JsExt.WavUpload" reply (int, string, int, string) to every callback of its
    // upload; a final "TAV_OK"/"TAV_ERROR" forgets the upload. Other shapes are ignored.
    void OnWavUploadMessage(const tav::browser::ProcessMessagePtr& message);
    // Drops the upload callbacks of a released context (the upload keys stay). Always true.
    bool RemoveWavUploadCallbacks(const tav::browser::ScriptContextPtr& context);
    // Registers the callback and queues a recording of `recordSecond` seconds. Answers the
    // callback id ("recording#<uuid>", code page), "" when the callback is no function (the
    // recording still starts). A refused job reaches the callback as "TAV_ERROR".
    std::string StartRecording(double recordSecond, int32_t browserId,
                               const tav::browser::ScriptContextPtr& context,
                               const tav::browser::ScriptValuePtr& callback);
    // Stops the process's recorder when (callbackId, browserId) is registered; the job's final
    // message ends the registration.
    bool StopRecording(const std::string& callbackId, int32_t browserId);
    // Drops the recording callbacks of a released context. Always true.
    bool RemoveRecordingCallbacks(const tav::browser::ScriptContextPtr& context);
    // Hands a "JsExt.Recording" message (string, string, int, int, string, string, int) to
    // the callback registered under (callbackId, browserId); a final status ends it.
    void OnRecordingMessage(const std::string& callbackId, int32_t browserId,
                            const tav::browser::ProcessMessagePtr& message);
    // Registrations held now (upload keys, recording callbacks); for diagnostics and tests.
    size_t WavUploadKeyCount() const;
    size_t RecordingCallbackCount() const;

    // === Recorder, converter and dubbing video (tav_runner_recording.cc) ===================
    // Gives this process its recorder (TavRecording over the audio library, reached through
    // TavRecording::Get) and installs the recorder and converter-location services (see
    // RunnerServices) unless the caller set its own. Call before InitBrowser/InitRenderer.
    void InstallAudioServices();
    // Ends a recording in progress, so that shut-down does not wait for its full length.
    void StopRecordingForShutdown();
    // The playable video of a dubbed clip (unit types 13, 41, 42, 131): the recording mixed
    // over the clip's background music. Answers "tavapp://webapps/temp/<output>@<uuid>" and
    // sets `video` to the UUID, or "" on any failure. One mix at a time per process.
    std::string MixedMp3ToMp4(int unitId, int unitType, std::string& dubAudio, std::string& bgMusic,
                              std::string& video);
    // The same for an activity clip; answers "tavapp://webapps/temp/<output>".
    std::string ActivityMixedMp3ToMp4(const std::string& activityId, std::string& dubAudio,
                                      std::string& bgMusic, std::string& video);

  private:
    // The current user id. Every change of it (CloseUserDatabase) empties the per-user maps,
    // which belong to the user who was current when they were filled.
    class CurrentUserId {
      public:
        explicit CurrentUserId(TavRunner* owner) : owner_(owner) {}
        operator int() const { return id_.load(); }
        CurrentUserId& operator=(int id);

      private:
        TavRunner* owner_;
        std::atomic<int> id_{-1};
    };

    void StartCommon();
    void StopCommon();

    // Start-up settings.
    std::string appDir_;
    std::string installDir_;
    std::string serverBaseUrl_;
    std::string webBaseUrl_;
    std::string clientVersion_;
    std::atomic<bool> inRenderer_{false};
    // Decides, by the role, which services are built and whether a call may reach them.
    BrowserOnlyGate gate_{ProcessRole::kBrowser, inRenderer_};
    // What Handle() hands out; reset first thing by the destructor.
    tav::browser::WeakAnchor<TavRunner> anchor_{this};
    RunnerServices services_;
    std::atomic<SessionBackend*> sessionBackend_{nullptr};
    std::function<int64_t()> clock_;
    mutable std::mutex clockLock_;

    // Server-given settings, flags and counters, with their own lock.
    std::unique_ptr<RunnerSettings> settings_;

    // Request time stamps (stamp lock).
    std::mutex stampLock_;
    std::string lastTimeStamp_ = "0";

    // Process resources made at start-up.
    std::mutex magicLock_;
    magic_set* magic_ = nullptr;

    // The current user, and the session service (key, credentials, tokens, user strings,
    // server clock, account types) with its own locks.
    CurrentUserId curUserId_{this};
    std::unique_ptr<RunnerSession> session_;

    // Keyword configurations and module masks of the current user.
    std::unique_ptr<KeyWordConfigs> keyWords_;

    // Dubbing filter lists and selection, and the pages' reply caches, each with its lock.
    std::unique_ptr<DubbingFilters> dubbingFilters_;
    BrowserOnly<PageCaches> pageCaches_;
    // Package keys by (unit type, unit id), with their own lock.
    BrowserOnly<PackageKeys> packageKeys_;

    // Small services.
    std::mutex mp3DecodeLock_;
    BrowserOnly<IntegralManager> integrals_;
    std::atomic<ResultServerBackend*> resultServer_{nullptr};

    // Unit-package registry, with its own lock.
    std::unique_ptr<UnitPackageRegistry> packages_;
    // The page callbacks that wait in the renderer for downloads, uploads and recordings.
    std::unique_ptr<RendererCallbacks> callbacks_;

    // The local databases and their openers' locks.
    BrowserOnly<RunnerDatabases> databases_;
    // What a refused database request answers: never opened.
    sql::Database closedDatabase_;

    // The job queues and the HTTP-handle pools.
    std::unique_ptr<RunnerQueues> queues_;

    // The recorder and the mixing lock (one mix at a time).
    std::mutex mixingLock_;
    std::shared_ptr<tavurin::TavRecording> recorder_;  // shared: the type stays incomplete here
    // The upload list of recordings, the playlists and the dubbing records. The playlists'
    // service is built in both processes: the renderer joins a unit's recordings with it.
    BrowserOnly<UploadList> uploads_;
    std::unique_ptr<PlaylistService> playlists_;
    BrowserOnly<DubbingService> dubbing_;
    // Unit folders, unit information (with the unit content map) and the item-bank libraries.
    std::unique_ptr<UnitFolders> unitFolders_;
    std::unique_ptr<UnitInfo> unitInfo_;
    BrowserOnly<WordLibraries> wordLibraries_;
    // The result services; the log and listen-speak senders serve both processes.
    BrowserOnly<ResultSaver> results_;
    BrowserOnly<AnswerRecords> answers_;
    BrowserOnly<ContestSender> contest_;
    std::unique_ptr<EvaluationLogSender> evaluationLogs_;
    std::unique_ptr<ListenSpeakSender> listenSpeak_;
    // The pupil's own records, the companion messages and the item-text fragments.
    BrowserOnly<UserRecords> userRecords_;
    BrowserOnly<UserItems> userItems_;
    BrowserOnly<ActivityRecords> activities_;
    std::unique_ptr<ExamMessages> examMessages_;
    std::unique_ptr<ItemTemplates> itemTemplates_;

    // Last: it is destroyed (and deletes its engine) before the runner's state goes.
    std::unique_ptr<StEvaluationWrapper> stEvaluationWrapper_;
};

// A job of one of the runner's queues (the Post*Job calls): `work` runs with the runner and the
// job id, reached through the runner's handle, so that the job follows the one rule for work
// that may outlive its caller (platform/browser/weak_anchor.h). A job that starts once the runner
// is going does nothing.
JobTask RunnerJob(TavRunner& runner, std::function<void(TavRunner& runner, int32_t jobId)> work);

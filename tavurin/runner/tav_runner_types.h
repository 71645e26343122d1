#pragma once
// Value types that TavRunner shares with its callers: keyword scoring settings, the pupil's
// object-storage settings, the job records of the job queues, and the interfaces through
// which TavRunner reaches services that live in higher layers (server requests, recorder,
// engines, updater, page factory). Those services are installed by the program entry; until
// one is installed its calls report "not available" instead of pretending to succeed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavurin/httpclient/httpclient_values.h"

// The browser that asked for a job; a record only holds it (browser.h declares it in full).
namespace tav::browser {
class Browser;
using BrowserPtr = std::shared_ptr<Browser>;
}  // namespace tav::browser

// The configuration that stands for "none stored": weights 0, 0, -1 and no formula.
const KeyWordConfig& EmptyKeyWordConfig();
// True when `config` equals the empty configuration (exact comparison of all four fields).
bool IsKeyWordConfigEmpty(const KeyWordConfig& config);

// Object-storage settings of the login.
struct OssInfo {
    std::string accessId;
    std::string accessKey;
    std::string bucketName;
    std::string resourceHost;
};

// What a job queue hands its worker: the job id. The task looks its record up by that id.
using JobTask = std::function<void(int32_t jobId)>;

// Head of every job record except InterfaceCacheJob's (which has only the id).
struct JobRecord {
    virtual ~JobRecord() = default;
    int32_t jobId = 0;
    std::string replyName;             // process-message name of the answer; "" for none
    tav::browser::BrowserPtr browser;  // the browser that asked; null when none
};

struct UploadJob : JobRecord {
    int32_t userId = 0;
    std::string resultUuid;
    std::string filePath;     // local path of the media file (system code page)
    std::wstring uploadItem;  // the upload item text as the page sent it
    int32_t uploadId = 0;     // the message's second argument
};

// Package downloads and evaluations: two integers and two texts, meaning fixed by the poster.
struct UnitJob : JobRecord {
    int32_t param1 = 0;  // unit type for package downloads
    int32_t param2 = 0;  // unit id
    std::string text1;   // remote path
    std::string text2;   // extra parameter ("" when none)
};

struct EvalJobEx : UnitJob {
    int32_t ex1 = 0, ex2 = 0, ex3 = 0;
};

struct EvalJobExEx : UnitJob {
    int32_t ex[6] = {0, 0, 0, 0, 0, 0};
};

struct RecordJob : JobRecord {
    std::string callbackId;  // as the job's messages carry it (UTF-8)
    int32_t browserId = 0;   // the browser identifier (tag) of the callback registration
    double seconds = 0.0;    // recording length
};

// Records of the combine queue: a unit's recordings or an activity's.
struct CombineJobRecord : JobRecord {
    std::string fileList;
    float delay = 0.0f;
    int32_t firstTrackFlag = 0;
    int32_t secondTrackFlag = 0;
};

struct RecordCombineJob : CombineJobRecord {
    int32_t unitType = 0;
    int32_t unitId = 0;
};

struct ActivityRecordJob : CombineJobRecord {
    std::string activityFolder;
};

struct ExamMessageJob : JobRecord {
    int32_t code = 0;
    std::string text;
};

struct InterfaceCacheJob : JobRecord {
    int32_t param = 0;
    std::string text;
};

// The stored credentials of the last account login.
struct LoginCredentials {
    std::string userName;
    std::string password;
    uint8_t remember = 0;
};

// What the changed-unit check reports: the ids of the changed units, in reply order, and the
// time stamp to send with the next check ("" when the reply gave none).
struct ChangedUnitList {
    std::vector<int> unitIds;
    std::string timeStamp;
};

// The two server requests of the log-in-again of TavRunner::GetSessionKey, and the changed-unit
// check of the start-up. The server API client installs the real one; without it the session
// cannot be renewed and no unit is found changed.
class SessionBackend {
  public:
    virtual ~SessionBackend() = default;
    // The connectivity check against the second server base address; true when the reply
    // verified. `serverTime` receives the server clock in seconds when the reply told it
    // (else it stays 0); TavRunner records it.
    virtual bool Ping(const std::string& webBaseUrl, int64_t& serverTime) = 0;
    // The account login against the first server base address; the accepted login's session
    // values when the login succeeded (TavRunner applies them; the session key as
    // httpclient_checkUserLogin::getSessionKey reads it).
    virtual std::optional<httpclient::LoginSession> Login(const std::string& serverBaseUrl,
                                                          const LoginCredentials& credentials) = 0;
    // The changed-unit check of the unit-folder start-up against the second server base
    // address: the units changed on the server since `timeStamp` and the reply's new stamp;
    // nothing when the exchange or its data-result check failed (the default: no server).
    virtual std::optional<ChangedUnitList> GetChangedUnits(const std::string& webBaseUrl,
                                                           const std::string& timeStamp) {
        (void)webBaseUrl, (void)timeStamp;
        return std::nullopt;
    }
};

// Services of higher layers that start-up, shut-down and a few operations call. Each is
// optional; an unset one is logged as not available and its caller takes its failure path.
struct RunnerServices {
    // Start-up (both processes): the evaluator's work folder, the converter's location, and
    // the unit-folder start-up of the package registry (argument: renderer process).
    std::function<void()> prepareCotEvalWorkFolder;
    std::function<void()> locateFfmpeg;
    std::function<void(bool inRenderer)> unitFolderStartup;
    // The process's recorder.
    std::function<void()> recorderInit;
    std::function<void()> recorderUninit;
    // Engines, released at shut-down when they were started.
    std::function<void()> releaseLocalEngine;
    std::function<void()> logoutIFlySpeech;
    // The updater's check without user interface.
    std::function<void()> checkUpdateWithoutUi;
    // Renders one template page; nullopt when no page class serves the file.
    std::function<std::optional<std::string>(const std::string& templatePath,
                                             const std::string& query)>
        renderTemplatePage;
    // Decodes an MP3 file into a WAV file; the decoder's result code. Unset: the built-in
    // decoder.
    std::function<int(const std::string& mp3Path, const std::string& wavPath)> decodeMp3ToWav;
};

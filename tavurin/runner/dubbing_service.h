#pragma once
// DubbingService: the current user's dubbing records. A dubbing is one tav_filmsharedtrack row
// of (user, unit, kind) and its media file in task_wav_up/<dubbing id>/ (for upload) and
// film_wav_dl/ (for playback); the file text has five "@"-separated fields and the media files
// are named "<id>@<userId>@<file text><ext>". Beside them: the unfinished dubbing state of a
// homework item and the answer record of a homework dubbing. The registration of a dubbing
// with the result server is made here too.
//
// Holds no state of its own: each call opens the user's database and the folders through the
// host. Threads: any thread.
#include <cstdint>
#include <functional>
#include <string>

class HttpClientHost;
class ResultServerBackend;
class RunnerSettings;

class DubbingService {
  public:
    // `server` answers the result server's backend (null: none); `renewSession` (may be null)
    // logs in again before a registration when the session key was dropped.
    DubbingService(HttpClientHost& host, RunnerSettings& settings,
                   std::function<ResultServerBackend*()> server,
                   std::function<void()> renewSession);

    // Kind 98; the contest's service address is stored too.
    bool SaveNewKydsMyDubbingData(int32_t unitId, const std::string& resultUuid,
                                  const std::string& publicName, int32_t publicType,
                                  const std::string& fileText, float fraction,
                                  const std::string& paramData, const std::string& serviceUrl);
    // Kind 96; registered with the server when publicType is 96: the reply's "data" or "".
    std::string SaveMyDubbingDataZy(int32_t unitId, const std::string& resultUuid,
                                    const std::string& publicName, int32_t publicType,
                                    const std::string& fileText, float fraction,
                                    const std::string& paramData);
    // Kind 99; registered with the server when publicType is 97, 98 or 99.
    bool SaveMyDubbingData(int32_t unitId, const std::string& resultUuid,
                           const std::string& publicName, int32_t publicType,
                           const std::string& fileText, float fraction,
                           const std::string& paramData);
    // Kind 0; the recording temp/<second field>.wav is encoded to MP3.
    bool PublishDubbingData(int32_t unitId, const std::string& publicName, int32_t publicType,
                            const std::string& fileText, float fraction);
    bool UpdatePublishDubbingData(int32_t unitId, const std::string& publicName,
                                  int32_t publicType);
    // The unfinished dubbing state of a homework item (one row per unit, type, object, params).
    bool DubSaveTempData(int32_t unitId, const std::string& resultUuid, const std::string& unitType,
                         int32_t objId, int32_t actionType, const std::string& detailList,
                         const std::string& paramData, const std::string& role);
    // A homework dubbing: the MP3 temp/<second field>.mp3 is placed unchanged, the dubbing row
    // written, and the homework's result row gets the answer record naming the dubbing.
    bool ZuoyeDubbingData(int32_t unitId, const std::string& publicName, int32_t publicType,
                          const std::string& fileText, float fraction,
                          const std::string& resultUuid);
    // Public address prefix of dubbing media ($TAV_STORAGE_URL_PREFIX, else the resource host),
    // ending in "/".
    std::string StorageUrlPrefix() const;

    // What distinguishes the members of the dubbing family (defined with the savers).
    struct Kind;

  private:
    // The common road of the savers; `answer` receives the registration's "data".
    bool SaveDubbing(const Kind& kind, int32_t unitId, const std::string& publicName,
                     int32_t publicType, const std::string& fileText, float fraction,
                     const std::string& paramData, std::string* answer);

    HttpClientHost& host_;
    RunnerSettings& settings_;
    std::function<ResultServerBackend*()> server_;
    std::function<void()> renewSession_;
};

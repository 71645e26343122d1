#pragma once
// UploadList: the recordings of this process still to upload. The list maps a result UUID or a
// dubbing key to its ";"-joined items; it is rebuilt from the ready results and the published
// dubbings of the current user's database, hands out one file at a time and finishes each file
// (its stored row, its upload record and its files together). Beside the list: the saving of a
// task's recordings for upload, the progress of the current upload batch and the upload state
// of a task's rows.
//
// The list belongs to the user whose rows filled it: a call made for another user finds it
// empty, and a file of another user is finished in the list only.
//
// Threads: any thread. The list lock guards the map, its user and the finishes noted during a
// rebuild: every read and write of the map holds it. The rebuild scans the database without it
// (the scan may wait for the server) into a list of its own, then, under the lock, takes out of
// that list what was finished meanwhile and puts it in place of the old one; one rebuild runs
// at a time, and the old list serves the hand-out and the reports until then. The hand-out
// holds the lock while it looks up the next item's upload record; the database and file work
// of a finish runs outside it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class HttpClientHost;
class RunnerSession;
class RunnerSettings;
class SessionBackend;

class UploadList {
  public:
    // `sessionBackend` answers the backend whose ping tells whether the server answers (null:
    // none); the ping's server time is recorded in `session`.
    UploadList(HttpClientHost& host, RunnerSettings& settings, RunnerSession& session,
               std::function<SessionBackend*()> sessionBackend);

    // Rebuilds the list from ready, non-local results and published dubbings and adds the
    // missing tav_uploadrecord rows. Always true.
    bool LoadResultWavList();
    // Encodes a task's recordings into its upload folder and stores the list in its row (with
    // `clearLocalOnly`, also taking the row out of the local-only state). False when flag is 0,
    // the UUID is not a UUID or the row does not exist (then nothing on disk is touched), and
    // when a recording could not be written (the row then lists the others).
    bool SaveTaskWavs(const std::string& resultUuid, int32_t flag, const std::string& sendData,
                      bool clearLocalOnly);
    // True when anything waits for upload.
    bool HasUploadJobs();
    // The progress JSON of the current batch; closes the batch once all its files are up.
    bool HasUploadJobsJson(std::string& progress);
    // Finishes the named file (stem "<key>@<userId>@<item>") and answers the next stem, "" when
    // none; the first call of an empty list rebuilds it (unless a rebuild is under way). With
    // `json`, also marks upload row `uploadId` done and answers
    // {"uploadid":N,"nextresultwav":"stem" }. A stem handed out always names a recording on the
    // disk: a queued item whose recording is missing is finished instead (there is nothing to
    // upload).
    std::string NextUploadResultWav(int32_t uploadId, const std::string& preFinishedResultWav,
                                    bool json);
    // [{"id":N,"isUploaded":N,"isUploadedWav":N},...] of the task's result rows; "[]" for none.
    std::string GetTaskUploadStatus(int objId);
    // Forgets the list (shut-down).
    void Clear();

  private:
    // The rebuild itself (the rebuild lock held); the hand-out's refill, which leaves the list
    // to a rebuild already under way.
    void Rebuild();
    void RefillUnlessRebuilding();
    struct NextFile {
        std::string key, item;
        int32_t uploadId = 0;  // with json: the item's upload record
    };
    // Phases of the hand-out: the finish of a file named by its stem (nothing when the stem
    // does not have seven fields) or of a queued item, and the first item of the list.
    void FinishFile(int32_t uploadId, const std::string& finishedStem, bool json);
    void FinishItem(int32_t uploadId, const std::string& key, const std::string& item, bool dubbing,
                    bool ownFile, const std::string& finishedStem, bool json);
    NextFile FirstQueuedFile(bool json);
    // Whether the fields of a stem name a dubbing's file rather than a result's.
    static bool IsDubbingStem(const std::vector<std::string>& fields, bool json);
    // Whether the recording of `stem` lies in the upload folder of `key`.
    bool HasQueuedFile(const std::string& key, const std::string& stem) const;
    // A guarded row (test scores) stops the scan while test scores are not yet delivered and
    // the server answers.
    bool GuardedRowStopsScan();
    // Empties the list when it was filled for another user than the current one (list lock
    // held).
    void DropListOfAnotherUser();
    // The current user's rows to upload into `list` (the rebuild lock held, not the list's).
    void FillList(std::map<std::string, std::string>& list);

    HttpClientHost& host_;
    RunnerSettings& settings_;
    RunnerSession& session_;
    std::function<SessionBackend*()> sessionBackend_;

    std::mutex rebuildLock_;  // taken before lock_, never while holding it
    std::mutex lock_;
    std::map<std::string, std::string> resultWavDatas_map_;
    int listUser_ = -1;  // the user whose rows filled the list
    // While a rebuild runs: the (key, item) pairs finished since it began.
    bool rebuilding_ = false;
    std::vector<std::pair<std::string, std::string>> finishedMeanwhile_;
};

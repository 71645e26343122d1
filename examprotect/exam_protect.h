#pragma once
// CExamProtect, the base of the companion's four process modes. It owns what every mode
// shares: the single-instance lock of the mode, the hidden message window (a local message
// socket), the queue between that window's thread and the mode's message thread, the
// program folder and the connection to "examination.db".
//
// A companion serves one data folder (the program folder) and the client running on it: its
// windows and locks are scoped by the folder's key (tav::DataFolderKey), so that the companion
// of another session sharing the runtime folder is never reached, and the client it follows is
// the one that holds the folder's lock. A lingering worker of an earlier session neither takes
// the next session's messages nor keeps its own workers from starting.
//
// Threads: the window thread receives, checks, queues and relays records; the message
// thread hands queued records to OnMessage one at a time, in arrival order.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/sql_database.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"

namespace examprotect {

enum CompanionMode : int { kModeGuard = 1, kModeOss = 2, kModeScore = 3, kModeEvalLog = 4 };

// Message codes of the records.
enum MessageCode : int32_t {
    kCodeLogin = 1,
    kCodeLogout = 2,
    kCodeExamBegin = 10,
    kCodeExamFinish = 11,
    kCodeEvaluationFinish = 12,
    kCodeRecordingInfo = 101,
    kCodeUploadFiles = 102,
    kCodeUploadFinish = 103,
    kCodeReserved = 104,
    kCodeClientClosed = 105,
    kCodeClientCrashed = 106,
    kCodeEvaluationLog = 110,
    kCodeProcessClose = 1000,
    kCodeProcessRestart = 1001,
};

inline constexpr char kWindowClass[] = "TAVEXAMPROTECTEDU";
inline constexpr char kClientWindowClass[] = "TAVCLIENTEDU";
inline constexpr char kClientWindowTitle[] = "Quelvane";
inline constexpr char kEmptyMessage[] = "{}";
// The client's lock file in its data folder, held for the client's life (its process id on the
// first line).
inline constexpr char kClientLockFile[] = "tavclientedu.lock";
// A record of the companion is at most the header and 1024 text bytes.
inline constexpr size_t kMaxRecordSize = tav::kExamMessageHeaderSize + tav::kExamMessageMaxText;

// "TavExamProtectEdu-Guard", "-OSS", "-Score", "-Evaluation-Log": window lookup and lock
// names; nullptr outside 1 to 4.
const char* ModeLookupName(int mode);
// The titles the windows are created with ("-GUARD", "-OSS", "-SCORE", "-EVALUATION-LOG").
const char* ModeWindowTitle(int mode);

// What the receiver does with one copy-data block.
enum class FrameKind {
    kRejected,   // dropped: neither queued nor relayed
    kQueued,     // queued as `message` and relayed
    kRelayOnly,  // an unknown kind: only relayed
};
struct Frame {
    FrameKind kind = FrameKind::kRejected;
    tav::ExamMessage message;
};
// Checks a received block: at most 12 + 1024 bytes; 2025 and 2026 become codes 105 and 106
// from the client; 2024 (sender 0) and 2027 (sender 1 to 4) must hold a whole record whose
// text is at most 1024 bytes with its zero and lies within the block.
Frame ClassifyCopyData(const tav::CopyData& data);

// The process of the client running on the data folder `programDir` (without its trailing
// "/"): the process behind the client's main window, when it holds the folder's client lock.
// A client window of another data folder (another session on the runtime folder) is not this
// folder's client. When the folder has no client lock file at all (a client that could not
// make one), the window's process is taken. -1 when none runs.
pid_t FolderClientPid(const std::string& programDir);
// Whether that client runs.
inline bool ClientWindowExists(const std::string& programDir) {
    return FolderClientPid(programDir) > 0;
}
// The same for this process's data folder (tav::ProgramDir()).
bool ClientWindowExists();

// The window of a companion mode serving the data folder of key `scope`.
std::optional<tav::LocalWindowTarget> FindCompanionWindow(int mode, const std::string& scope);

class CExamProtect {
  public:
    // The process's mode object, made on the first call (any later call returns it, whatever
    // the mode); nullptr for a mode outside 1 to 4.
    static CExamProtect* Create(int mode);
    static CExamProtect* GetInstance();

    virtual ~CExamProtect();
    CExamProtect(const CExamProtect&) = delete;
    CExamProtect& operator=(const CExamProtect&) = delete;

    // Sets the running flag. Every mode's Initialize calls it first.
    virtual bool Initialize();
    // Starts handling queued records. Called once the mode's Initialize has returned: records
    // that arrived during the set-up wait in the queue, so no handler sees a half-made mode.
    void StartMessageThread();
    // Clears the running flag and joins the message thread (unless called on it).
    virtual bool Stop();
    // The mode's lock was already held by another process when this object was made.
    virtual bool IsAlreadyRunning() const;
    virtual bool ExamInterrupt() { return false; }
    // Handles one queued record on the message thread.
    virtual int OnMessage(const tav::ExamMessage& message) = 0;
    // Called on the window thread for every block that was not rejected (the relay hook).
    virtual int64_t OnCopyData(const tav::CopyData& data) = 0;
    // Called on the window thread with each record as it is queued, before the sender's
    // send returns: for what must take effect before the sender goes on.
    virtual void OnQueuedMessage(const tav::ExamMessage&) {}
    // The client's process has ended (CompanionWatch): a worker looks at once whether its
    // work is done, the guard whether anything is left to guard. Any thread.
    virtual void OnClientProcessEnded() {}

    // The window's handler: check, queue, relay. False for a rejected block.
    bool OnCopyDataReceived(const tav::CopyData& data);
    // Sends one record (dwData 2027) to the window of `targetMode` and waits until it is
    // queued there. A text that does not fit a record whole is refused, never cut. False
    // when nothing was delivered.
    bool SendToProcess(int32_t code, const std::string& text, int targetMode);
    // Ends this process's message loop; true when the window exists.
    bool CloseOwnWindow();

    // Creates the hidden window; false when it cannot be made.
    bool CreateOwnWindow();
    // Waits until the window is closed (or the process is asked to terminate). Result 0.
    int RunMessageLoop();
    bool QuitRequested() const { return quit_.load(); }

    sql::Database& GetDatabase() { return db_; }
    // Opens "examination.db" in the program folder and brings it up to date.
    bool InitDB();
    // 1 and the value when the key has a row, 0 when not, -1 on a closed database or error.
    int GetDBKeyValue(const std::string& key, std::string& value);
    // 1 when stored, 0 when the statement did nothing, -1 on a closed database or error.
    int SetDBKeyValue(const std::string& key, const std::string& value);

    int mode() const { return mode_; }
    // The program folder without a trailing "/".
    const std::string& programDir() const { return programDir_; }
    // Its key: the scope of this companion's windows and locks.
    const std::string& scope() const { return scope_; }
    // Whether the client this companion serves runs (FolderClientPid).
    bool ClientRunning() const { return ClientWindowExists(programDir_); }
    // Records handled so far (tests wait on it).
    uint64_t HandledCount() const { return handled_.load(); }

    // Installs SIGTERM/SIGINT handlers that end the message loop of this process.
    static void InstallTerminationHandlers();

  protected:
    explicit CExamProtect(int mode);
    // Closes the window and stops the message thread; every mode's destructor calls it first,
    // so no handler runs into a half-destroyed mode.
    void ShutdownTransport();
    // Passes a block on, unchanged, to the window of another mode; the send's result or 0.
    int64_t RelayTo(int targetMode, const tav::CopyData& data);
    bool running() const { return running_.load(); }

  private:
    void MessageThread();

    const int mode_;
    std::string programDir_;
    std::string scope_;
    sql::Database db_;
    std::unique_ptr<tav::SingleInstanceLock> instanceLock_;
    // The same mode's lock in the data folder: one companion per data folder, whatever runtime
    // folder it was started with (two would upload the same files and scores twice).
    std::unique_ptr<tav::SingleInstanceLock> folderLock_;
    std::unique_ptr<tav::LocalWindow> window_;

    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> handled_{0};
    std::mutex queueLock_;  // guards queue_, messageSignal_ and quit waits
    std::condition_variable queueCv_;
    std::condition_variable quitCv_;
    bool messageSignal_ = false;
    std::vector<tav::ExamMessage> queue_;
    std::thread messageThread_;
};

}  // namespace examprotect

/*
 * Carries records between the companion's processes and runs the threads, locks and database
 * connection that its modes share. A block received by the window is classified, shown to
 * OnQueuedMessage, queued and then offered to OnCopyData, while the message thread takes queued
 * records in batches and gives them to OnMessage. The queue, its signal flag and the changes of
 * the running and quit flags at shutdown go through queueLock_. Initialize has to come before
 * StartMessageThread, which does nothing until the running flag is set. On the way down the window
 * goes first, then the message thread, then the database.
 */
#include "examprotect/exam_protect.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <optional>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/companion_store.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "ExamProtect";

volatile sig_atomic_t g_terminate = 0;

// Sets a flag and nothing more, because a condition variable may not be notified from a signal
// handler. RunMessageLoop finds the flag by polling.
void OnTerminateSignal(int) { g_terminate = 1; }

std::chrono::milliseconds SendTimeout() {
    return std::chrono::milliseconds(CompanionSettings::Get().sendTimeoutMs);
}

}  // namespace

const char* ModeLookupName(int mode) {
    switch (mode) {
        case kModeGuard:
            return "TavExamProtectEdu-Guard";
        case kModeOss:
            return "TavExamProtectEdu-OSS";
        case kModeScore:
            return "TavExamProtectEdu-Score";
        case kModeEvalLog:
            return "TavExamProtectEdu-Evaluation-Log";
        default:
            return nullptr;
    }
}

// These titles differ from the lookup names in letter case ("-SCORE" against "-Score"), so finding
// a window by its lookup name relies on a match that ignores case.
const char* ModeWindowTitle(int mode) {
    switch (mode) {
        case kModeGuard:
            return "TavExamProtectEdu-GUARD";
        case kModeOss:
            return "TavExamProtectEdu-OSS";
        case kModeScore:
            return "TavExamProtectEdu-SCORE";
        case kModeEvalLog:
            return "TavExamProtectEdu-EVALUATION-LOG";
        default:
            return nullptr;
    }
}

// A fresh Frame is kRejected, so each early return that leaves the kind alone drops the block.
Frame ClassifyCopyData(const tav::CopyData& data) {
    Frame frame;
    if (data.bytes.size() > kMaxRecordSize) return frame;
    switch (data.dw_data) {
        case tav::kCopyDataClientClosed:
        case tav::kCopyDataClientCrashed:
            // The block's bytes are not read for these two kinds; the queued record is built from
            // the code alone and its text stays empty.
            frame.kind = FrameKind::kQueued;
            frame.message.sender = 0;
            frame.message.code =
                data.dw_data == tav::kCopyDataClientClosed ? kCodeClientClosed : kCodeClientCrashed;
            return frame;
        case tav::kCopyDataExamMessage:
        case tav::kCopyDataCompanionMessage: {
            std::optional<tav::ExamMessage> message =
                tav::ReadExamMessage(data.bytes, tav::kExamMessageMaxText);
            if (!message) return frame;
            // The client speaks as sender 0, companion processes as their mode.
            const bool fromClient = data.dw_data == tav::kCopyDataExamMessage;
            // Example: a companion block with sender 4 passes and one with sender 0 or 5 is
            // dropped, while a client block passes with sender 0 only.
            if (fromClient ? message->sender != 0
                           : (message->sender < kModeGuard || message->sender > kModeEvalLog))
                return frame;
            frame.kind = FrameKind::kQueued;
            frame.message = std::move(*message);
            return frame;
        }
        default:
            frame.kind = FrameKind::kRelayOnly;
            return frame;
    }
}

pid_t FolderClientPid(const std::string& programDir) {
    const pid_t pid = tav::LocalWindowPid(kClientWindowClass, kClientWindowTitle);
    if (pid <= 0) return -1;
    const std::string lock = tav::OsPath(programDir + "/" + kClientLockFile);
    if (::access(lock.c_str(), F_OK) != 0) return pid;
    // The lock file exists here, so the window's process counts only if it is the holder. A file
    // left behind by a client that ended does not make another folder's window match.
    return tav::SingleInstanceLock::HeldBy(lock, pid) ? pid : -1;
}

bool ClientWindowExists() {
    std::string dir = tav::ProgramDir();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return ClientWindowExists(dir);
}

std::optional<tav::LocalWindowTarget> FindCompanionWindow(int mode, const std::string& scope) {
    const char* name = ModeLookupName(mode);
    if (!name) return std::nullopt;
    return tav::FindLocalWindow(kWindowClass, name, scope);
}

CExamProtect::CExamProtect(int mode) : mode_(mode) {
    // Trailing slashes go before the key and the paths are derived: "/data//" becomes "/data",
    // while a lone "/" is kept.
    programDir_ = tav::ProgramDir();
    while (programDir_.size() > 1 && programDir_.back() == '/') programDir_.pop_back();
    scope_ = tav::DataFolderKey(programDir_);
    // A mode outside 1 to 4 has no name and takes no lock, so IsAlreadyRunning reports false for
    // it.
    if (const char* name = ModeLookupName(mode)) {
        instanceLock_ = std::make_unique<tav::SingleInstanceLock>(
            tav::SingleInstanceLock::InScope{name, scope_});
        // Only when this user has no such process here: a refused start leaves the folder alone.
        if (!instanceLock_->AlreadyExists())
            folderLock_ = std::make_unique<tav::SingleInstanceLock>(
                tav::SingleInstanceLock::AtPath{tav::OsPath(programDir_ + "/" + name + ".lock")});
    }
}

CExamProtect::~CExamProtect() {
    ShutdownTransport();
    // Closed last, because a handler on the message thread may still be using the connection until
    // that thread is joined.
    db_.close();
}

bool CExamProtect::IsAlreadyRunning() const {
    return (instanceLock_ && instanceLock_->AlreadyExists()) ||
           (folderLock_ && folderLock_->AlreadyExists());
}

bool CExamProtect::Initialize() {
    running_ = true;
    return true;
}

void CExamProtect::StartMessageThread() {
    if (running_ && !messageThread_.joinable())
        messageThread_ = std::thread([this] { MessageThread(); });
}

// Records still waiting in the queue are dropped, but a batch already taken is handled to its end
// before the join returns.
bool CExamProtect::Stop() {
    {
        // Both flags change under the lock, so the message thread cannot check its condition, miss
        // the notification and then sleep for a whole wait period.
        std::lock_guard<std::mutex> guard(queueLock_);
        running_ = false;
        messageSignal_ = true;
    }
    queueCv_.notify_all();
    // A handler may call Stop from the message thread itself; joining there would throw
    // std::system_error.
    if (messageThread_.joinable() && messageThread_.get_id() != std::this_thread::get_id())
        messageThread_.join();
    return true;
}

void CExamProtect::ShutdownTransport() {
    window_.reset();  // waits for a running handler; no block arrives after this
    // Named with its class so that no override runs: this is also called from destructors. A
    // second call finds no window and no joinable thread and does nothing more.
    CExamProtect::Stop();
}

// A second call keeps the existing window. The handler replies 0 for rejected blocks too, so a
// sender cannot tell from the reply whether its record was accepted.
bool CExamProtect::CreateOwnWindow() {
    if (window_) return true;
    tav::LocalWindowOptions options;
    options.max_record_size = kMaxRecordSize;
    options.scope = scope_;
    std::string error;
    window_ = tav::LocalWindow::Create(
        kWindowClass, ModeWindowTitle(mode_),
        [this](const tav::CopyData& data) -> int64_t {
            OnCopyDataReceived(data);
            return 0;
        },
        &error, options);
    if (!window_)
        EXAM_LOG(kUnit, "CExamProtect::CreateOwnWindow", "window failed: %s", error.c_str());
    return window_ != nullptr;
}

int CExamProtect::RunMessageLoop() {
    // The 200 ms limit is what makes a termination signal take effect, since the signal handler
    // notifies nobody. CloseOwnWindow wakes the wait at once.
    std::unique_lock<std::mutex> guard(queueLock_);
    while (!quit_ && !g_terminate) quitCv_.wait_for(guard, std::chrono::milliseconds(200));
    return 0;
}

// Only ends the loop. The window itself stays and goes on receiving until ShutdownTransport.
bool CExamProtect::CloseOwnWindow() {
    const bool exists = window_ != nullptr;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        quit_ = true;
    }
    quitCv_.notify_all();
    return exists;
}

void CExamProtect::InstallTerminationHandlers() {
    struct sigaction action {};
    // The structure is zeroed, so SA_RESTART is not set and a blocking system call interrupted by
    // these signals can return with EINTR.
    action.sa_handler = &OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool CExamProtect::OnCopyDataReceived(const tav::CopyData& data) {
    Frame frame = ClassifyCopyData(data);
    if (frame.kind == FrameKind::kRejected) return false;
    if (frame.kind == FrameKind::kQueued) {
        // Runs before the push, because the message is moved into the queue and the message thread
        // may pick it up at once.
        OnQueuedMessage(frame.message);
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            queue_.push_back(std::move(frame.message));
            messageSignal_ = true;
        }
        queueCv_.notify_all();
    }
    OnCopyData(data);
    return true;
}

void CExamProtect::MessageThread() {
    const auto wait = std::chrono::milliseconds(CompanionSettings::Get().messageWaitMs);
    while (running_) {
        std::vector<tav::ExamMessage> batch;
        {
            std::unique_lock<std::mutex> guard(queueLock_);
            // A timeout only leads back to the check of running_.
            if (!queueCv_.wait_for(guard, wait, [this] { return messageSignal_; })) continue;
            messageSignal_ = false;
            if (!running_) break;
            // Takes the whole queue in one step, so handlers run without the lock and the window
            // thread can go on queueing during a slow OnMessage.
            batch.swap(queue_);
        }
        for (const tav::ExamMessage& message : batch) {
            // An exception costs only the record that raised it; the rest of the batch goes on,
            // and the failed record counts as handled too.
            try {
                OnMessage(message);
            } catch (const std::exception& e) {
                EXAM_LOG(kUnit, "CExamProtect::MessageThread", "MessageLoop OnCopyData Failed : %s",
                         e.what());
            } catch (const tavstore::StoreError& e) {
                EXAM_LOG(kUnit, "CExamProtect::MessageThread", "MessageLoop OnCopyData Failed : %s",
                         e.message().c_str());
            }
            ++handled_;
        }
    }
}

// The text limit includes the closing zero: with 1024 bytes allowed, a text of 1023 passes and one
// of 1024 is refused. A zero byte inside the text is refused as well, since it would end the text
// early.
bool CExamProtect::SendToProcess(int32_t code, const std::string& text, int targetMode) {
    const char* name = ModeLookupName(targetMode);
    if (!name) return false;
    // Cut, the text would end inside its JSON; the record is refused whole instead.
    if (text.size() + 1 > tav::kExamMessageMaxText || std::memchr(text.data(), '\0', text.size())) {
        EXAM_LOG(kUnit, "CExamProtect::SendToProcess", "record %d of %zu bytes refused", code,
                 text.size());
        return false;
    }
    auto target = tav::FindLocalWindow(kWindowClass, name, scope_);
    if (!target) return false;
    const std::string record = tav::WriteExamMessage(mode_, code, text);
    const tav::SendResult result =
        tav::SendCopyData(*target, tav::kCopyDataCompanionMessage, record, SendTimeout());
    // A target that went away between the lookup and the send is an ordinary case and is not
    // logged.
    if (!result.ok() && result.status != tav::SendStatus::kNotFound)
        EXAM_LOG(kUnit, "CExamProtect::SendToProcess", "do_exammsg exp %d", result.error);
    return result.ok();
}

// A result of 0 can mean no window, a failed send or a reply of 0; callers cannot tell these
// apart.
int64_t CExamProtect::RelayTo(int targetMode, const tav::CopyData& data) {
    auto target = FindCompanionWindow(targetMode, scope_);
    if (!target) return 0;
    const tav::SendResult result =
        tav::SendCopyData(*target, data.dw_data, data.bytes, SendTimeout());
    return result.ok() ? result.reply : 0;
}

bool CExamProtect::InitDB() {
    try {
        // The folder path is in the system code page, while the database is opened by a UTF-8
        // path.
        tavstore::CompanionStore::Open(
            db_, StringUtil::AnsiToUtf8(programDir_ + "/" + tavstore::kCompanionDatabaseFile));
        return true;
    } catch (const tavstore::StoreError& e) {
        EXAM_REPORT_ONCE(kUnit, "CExamProtect::InitDB", "InitDB Failed : %s", e.message().c_str());
        return false;
    }
}

// `value` is written only when the result is 1, so a default the caller put there survives a
// missing key or an error.
int CExamProtect::GetDBKeyValue(const std::string& key, std::string& value) {
    if (!db_.isOpen()) return -1;
    try {
        const std::optional<std::string> stored = tavstore::CompanionStore(db_).Value(key);
        if (!stored) return 0;
        value = *stored;
        return 1;
    } catch (const tavstore::StoreError& e) {
        EXAM_LOG_ONCE(kUnit, "CExamProtect::GetDBKeyValue", "Failed : %s", e.message().c_str());
        return -1;
    }
}

// A closed database gives -1 without a report; a store error is reported and also gives -1.
int CExamProtect::SetDBKeyValue(const std::string& key, const std::string& value) {
    if (!db_.isOpen()) return -1;
    try {
        return tavstore::CompanionStore(db_).SetValue(key, value) ? 1 : 0;
    } catch (const tavstore::StoreError& e) {
        EXAM_REPORT_ONCE(kUnit, "CExamProtect::SetDBKeyValue", "Failed : %s", e.message().c_str());
        return -1;
    }
}

}  // namespace examprotect

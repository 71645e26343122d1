// TavRunner: construction, the process's instance, start-up and shut-down.
#include "tavurin/runner/tav_runner.h"

#include <magic.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "tavurin/runner/activity_records.h"
#include "tavurin/runner/answer_records.h"
#include "tavurin/runner/contest_sender.h"
#include "tavurin/runner/download_parts.h"
#include "tavurin/runner/dubbing_filters.h"
#include "tavurin/runner/dubbing_service.h"
#include "tavurin/runner/evaluation_log_sender.h"
#include "tavurin/runner/exam_messages.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/item_templates.h"
#include "tavurin/runner/keyword_configs.h"
#include "tavurin/runner/listen_speak_sender.h"
#include "tavurin/runner/package_keys.h"
#include "tavurin/runner/page_caches.h"
#include "tavurin/runner/playlist_service.h"
#include "tavurin/runner/renderer_callbacks.h"
#include "tavurin/runner/result_saver.h"
#include "tavurin/runner/runner_databases.h"
#include "tavurin/runner/runner_queues.h"
#include "tavurin/runner/runner_session.h"
#include "tavurin/runner/runner_settings.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner_result_rows.h"
#include "tavurin/runner/unit_folders.h"
#include "tavurin/runner/unit_info.h"
#include "tavurin/runner/unit_package_registry.h"
#include "tavurin/runner/upload_list.h"
#include "tavurin/runner/user_items.h"
#include "tavurin/runner/user_records.h"
#include "tavurin/runner/word_libraries.h"
#include "tavurin/runner/working_folders.h"

namespace {

std::atomic<TavRunner*> g_instance{nullptr};

// Runs an optional service; an absent one is logged, since its caller then goes without it.
template <typename Fn, typename... Args>
void RunService(const Fn& fn, const char* what, Args&&... args) {
    if (fn) {
        fn(std::forward<Args>(args)...);
    } else {
        TAV_LOG("%s: not available", what);
    }
}

}  // namespace

TavRunner* TavRunner::Get() { return g_instance.load(); }

TavRunner::TavRunner() : TavRunner(ProcessRole::kBrowser) {}

// The browser-only services are built by the gate's role. The points manager is built with the
// service object, so the daily login point is written from the first login on.
TavRunner::TavRunner(ProcessRole role)
    : installDir_(tav::InstallDir()),
      gate_(role, inRenderer_),
      settings_(std::make_unique<RunnerSettings>()),
      session_(std::make_unique<RunnerSession>([this] { return Now(); })),
      keyWords_(std::make_unique<KeyWordConfigs>()),
      dubbingFilters_(std::make_unique<DubbingFilters>()),
      pageCaches_(gate_, "page caches", [] { return std::make_unique<PageCaches>(); }),
      packageKeys_(gate_, "package keys", [] { return std::make_unique<PackageKeys>(); }),
      integrals_(
          gate_, "points manager",
          [this] { return std::make_unique<IntegralManager>(*this, [this] { return Now(); }); }),
      packages_(std::make_unique<UnitPackageRegistry>()),
      callbacks_(std::make_unique<RendererCallbacks>()),
      databases_(gate_, "databases", [] { return std::make_unique<RunnerDatabases>(); }),
      queues_(std::make_unique<RunnerQueues>()),
      uploads_(gate_, "upload list",
               [this] {
                   return std::make_unique<UploadList>(*this, *settings_, *session_,
                                                       [this] { return sessionBackend_.load(); });
               }),
      playlists_(std::make_unique<PlaylistService>(*this)),
      dubbing_(gate_, "dubbing records",
               [this] {
                   return std::make_unique<DubbingService>(
                       *this, *settings_, [this] { return resultServer_.load(); },
                       [this] { return GetSessionKey(); });
               }),
      unitFolders_(std::make_unique<UnitFolders>(
          *this, *packages_, *settings_,
          UnitFolders::ChangeCheck{
              [this] { return sessionBackend_.load(); }, [this] { return GetZipLogTimeStamp(); },
              [this](const std::string& stamp) { SetZipLogTimeStamp(stamp); }})),
      unitInfo_(std::make_unique<UnitInfo>(*this, *packages_)),
      wordLibraries_(
          gate_, "item banks",
          [this] { return std::make_unique<WordLibraries>(*this, *session_, *settings_); }),
      results_(gate_, "result savers",
               [this] { return std::make_unique<ResultSaver>(*this, *integrals_.get()); }),
      answers_(gate_, "answer records",
               [this] {
                   return std::make_unique<AnswerRecords>(*this, *integrals_.get(), *settings_,
                                                          resultServer_,
                                                          [this] { return GetSessionKey(); });
               }),
      contest_(gate_, "contest sender",
               [this] {
                   return std::make_unique<ContestSender>(*this, *settings_, resultServer_,
                                                          [this] { return GetSessionKey(); });
               }),
      evaluationLogs_(std::make_unique<EvaluationLogSender>(
          *this, *settings_,
          [this](int32_t code, const std::string& text) { SendExamMessage(code, text); })),
      listenSpeak_(std::make_unique<ListenSpeakSender>(*this, *settings_, resultServer_)),
      userRecords_(gate_, "user records", [this] { return std::make_unique<UserRecords>(*this); }),
      userItems_(gate_, "user items", [this] { return std::make_unique<UserItems>(*this); }),
      activities_(gate_, "activity records",
                  [this] { return std::make_unique<ActivityRecords>(*this, *session_); }),
      examMessages_(std::make_unique<ExamMessages>(*queues_)),
      itemTemplates_(
          std::make_unique<ItemTemplates>(*this, *settings_, [this] { return GetFrontEndDir(); })),
      stEvaluationWrapper_(std::make_unique<StEvaluationWrapper>(*this)) {
    g_instance.store(this);
    HttpClientHost::Install(this);
}

TavRunner::~TavRunner() {
    anchor_.Reset();
    // Only this object's own registration is cleared; a newer instance stays registered.
    TavRunner* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    HttpClientHost::Uninstall(this);
    // Queues still running here would call into a dead object; stop them as a last resort.
    queues_->StopQueues();
    StopCommon();
    // The renderer's shut-down leaves the MIME database open; it goes with the object.
    if (magic_) magic_close(magic_);
}

void TavRunner::SetAppDir(const std::string& appDir) {
    appDir_ = appDir;
    if (!appDir_.empty() && appDir_.back() != '/') appDir_ += '/';
}

void TavRunner::SetInstallDir(const std::string& installDir) {
    installDir_ = installDir;
    if (!installDir_.empty() && installDir_.back() != '/') installDir_ += '/';
}

std::string TavRunner::GetReadOnlyFile(const std::string& name) const {
    return tav::ReadOnlyFile(installDir_, name);
}

std::string TavRunner::GetFrontEndDir() const { return tav::FrontEndDir(installDir_, appDir_); }

StEvaluationWrapper& TavRunner::GetStEvaluationWrapper() { return *stEvaluationWrapper_; }

std::string TavRunner::GetClientVersion() const { return "7.9"; }

std::string TavRunner::GetReferer() const {
    // None unless configured: plain fetches then go without a Referer.
    return tav::Settings().referer;
}

void TavRunner::SetSessionBackend(SessionBackend* backend) { sessionBackend_ = backend; }

void TavRunner::SetClock(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> guard(clockLock_);
    clock_ = std::move(clock);
}

int64_t TavRunner::Now() const {
    {
        std::lock_guard<std::mutex> guard(clockLock_);
        if (clock_) return clock_();
    }
    return static_cast<int64_t>(std::time(nullptr));
}

// Pools, the services' start-up and the MIME database: what both processes start.
void TavRunner::StartCommon() {
    queues_->StartHandlePool();
    RunService(services_.prepareCotEvalWorkFolder, "evaluator work folder");
    RunService(services_.locateFfmpeg, "converter location");
    // The unit folder is this object's own work; a higher layer may stand in for it.
    if (services_.unitFolderStartup) {
        services_.unitFolderStartup(inRenderer_);
    } else {
        RunUnitFolderStartup(inRenderer_);
    }
    queues_->StartQueues();

    std::lock_guard<std::mutex> guard(magicLock_);
    if (magic_) return;
    magic_ = magic_open(MAGIC_MIME_TYPE);
    if (!magic_) {
        TAV_LOG("MIME database cannot be opened");
        return;
    }
    // The program's own database when its installation ships one, else the system's.
    const std::string own = GetReadOnlyFile("magic.mgc");
    const bool haveOwn = FileUtil::FileExists(own);
    if (magic_load(magic_, haveOwn ? tav::OsPath(own).c_str() : nullptr) != 0) {
        TAV_LOG("MIME database cannot be loaded: %s", magic_error(magic_));
    }
}

namespace {

// At exit (browser process): temp/ loses the run's files but those the companion still reads
// there.
void EmptyTempFolderAtExit(const std::string& appDir, const std::set<std::string>& keep) {
    // The pupil's recordings go with the run (on a shared machine the next pupil must not
    // find them); only those the companion was told of stay, for it reads them from here
    // after its message (the next start empties the folder whole).
    namespace fs = std::filesystem;
    const fs::path temp = tav::OsPath(appDir + tavnames::kFolderTemp);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(temp, ec))) return;
    int removed = 0, kept = 0;
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e) && !it->is_symlink(e)) {
            folders.push_back(it->path());
            continue;
        }
        const std::string relative = it->path().lexically_relative(temp).generic_string();
        if (keep.count(relative)) {
            ++kept;
        } else if (fs::remove(it->path(), e)) {
            ++removed;
        }
    }
    // Emptied folders go too, the deepest first.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code e;
        if (fs::is_empty(*it, e)) fs::remove(*it, e);
    }
    if (removed > 0 || kept > 0)
        TAV_LOG("temp: %d file(s) of the run removed at exit, %d kept for the companion", removed,
                kept);
}

}  // namespace

void TavRunner::StopCommon() {
    queues_->StopHandlePool();
    if (UploadList* uploads = uploads_.get()) uploads->Clear();
}

void TavRunner::InitBrowser(const std::string& token) {
    SetArgToken(token);
    queues_->InitCurlGlobal();
    if (!appDir_.empty()) {
        const std::string temp = appDir_ + tavnames::kFolderTemp;
        if (FileUtil::IsDirectory(temp)) FileUtil::DeletePath(temp);
        if (!FileUtil::CreateDirectories(temp)) TAV_LOG("cannot create %s", temp.c_str());
        runnerresults::RemoveUnfinishedRecordings(appDir_);
        tavdownload::RemoveUnfinishedDownloads(appDir_);
    }
    StartCommon();
}

void TavRunner::InitRenderer(const std::string& token) {
    SetArgToken(token);
    inRenderer_ = true;
    StartCommon();
    if (services_.recorderInit) services_.recorderInit();
}

void TavRunner::Shutdown() {
    // A recording job blocks its queue worker until the recording ends.
    StopRecordingForShutdown();
    // An evaluation waiting for the cloud engine's result gives up, so that its worker ends.
    stEvaluationWrapper_->CancelWaits();
    queues_->StopQueues();
    StopCommon();
    if (!inRenderer_ && !appDir_.empty())
        EmptyTempFolderAtExit(appDir_, examMessages_->HandedTempFiles());
    {
        std::lock_guard<std::mutex> guard(magicLock_);
        if (magic_) {
            magic_close(magic_);
            magic_ = nullptr;
        }
    }
    // No other thread uses the object any more; closing waits for a statement in progress.
    if (RunnerDatabases* databases = databases_.get()) databases->CloseAll();
    if (settings_->Exchange(RunnerSettings::Flag::kLocalEngineReady, false))
        RunService(services_.releaseLocalEngine, "local engine release");
    if (settings_->Exchange(RunnerSettings::Flag::kIFlySpeechReady, false))
        RunService(services_.logoutIFlySpeech, "speech client logout");
}

void TavRunner::ShutdownRenderer() {
    StopRecordingForShutdown();
    queues_->StopQueues();
    StopCommon();
    if (services_.recorderUninit) services_.recorderUninit();
}

std::string TavRunner::GetMimeType(const std::string& path) {
    std::lock_guard<std::mutex> guard(magicLock_);
    if (!magic_) return "";
    const char* type = magic_file(magic_, tav::OsPath(path).c_str());
    return type ? type : "";
}

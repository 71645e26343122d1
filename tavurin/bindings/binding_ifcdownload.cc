#include "tavurin/bindings/binding_ifcdownload.h"

#include <chrono>

#include "common/file_util.h"
#include "platform/browser/thread.h"
#include "tavurin/bindings/file_download.h"
#include "tavurin/bridge/app_functions.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_ifcdownload {

using tavbinding::Arg;
using tavbinding::Request;

namespace {

// Taken exactly: a name followed by "#" and more is not this request.
constexpr char kIfcDownloadMessage[] = "JsExt.IfcDownload";

constexpr auto kRetryDelay = std::chrono::milliseconds(100);

bool Post(TavRunner& runner, int32_t number, const std::string& url) {
    return runner.PostInterfaceCacheJob(RunnerJob(runner, DownloadInterfaceCacheFile), number, url);
}

// Tries again after the delay on the thread that delivers messages; ends when the queue takes
// the job, the runner is gone or the framework no longer runs that thread (the pending retry is
// then dropped).
void RetryLater(TavRunner& runner, int32_t number, std::string url) {
    tav::browser::PostDelayedTask(
        tav::browser::ThreadId::kUI,
        [handle = runner.Handle(), number, url] {
            if (auto host = handle.lock(); host && !Post(*host, number, url))
                RetryLater(*host, number, url);
        },
        kRetryDelay);
}

}  // namespace

std::string CacheFilePath(const std::string& appDir, int32_t number, const std::string& url) {
    // The Base64 alphabet has no ".", so a "/" in the name only leads into sub-folders of the
    // number's folder, never out of it.
    return appDir + tavnames::kFolderInterfaceCache + "/" + std::to_string(number) + "/" +
           tav::bridge::Base64Encode(url);
}

void DownloadInterfaceCacheFile(TavRunner& runner, int32_t jobId) {
    std::shared_ptr<InterfaceCacheJob> job = runner.FindInterfaceCacheJob(jobId);
    if (!job) return;
    if (job->param > 0 && !job->text.empty()) {
        const std::string target = CacheFilePath(runner.GetAppDir(), job->param, job->text);
        const std::string folder = target.substr(0, target.rfind('/'));
        if (FileUtil::CreateDirectories(folder)) {
            if (CURL* handle = runner.AcquireInterfaceCacheCurlHandle()) {
                tavbinding::PathLock lock(target);
                tavbinding::DownloadOptions options;
                options.connectTimeoutSeconds = 6;
                options.limits = tav::LimitsOf(tav::TransferKind::kCacheFile);
                options.acceptEncodings = true;
                tavbinding::DownloadToFile(handle, job->text, target, options);
                runner.ReleaseInterfaceCacheCurlHandle(handle);
            }
        }
    }
    runner.RemoveInterfaceCacheJob(jobId);
}

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation(
        kIfcDownloadMessage, tavbinding::RunOn::kDeliveringThread,
        tavbinding::ShapeOf({Arg::kInt, Arg::kString}),
        [this](const Request& r, bool ok) { On_IfcDownload(r, ok); },
        tavbinding::NameForm::kExactName);
}

void MessageRouterDelegate::On_IfcDownload(const Request& request, bool wellFormed) {
    if (!wellFormed) return;
    const int32_t number = request.args().GetInt(0);
    const std::string url = request.args().GetString(1);
    if (!Post(runner(), number, url)) RetryLater(runner(), number, url);
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_ifcdownload

// binding_uzfdownload, browser side: the request check, the download job and its answers.
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bindings/binding_uzfdownload.h"
#include "tavurin/bindings/file_download.h"
#include "tavurin/bindings/package_import.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_uzfdownload {

using tavbinding::Arg;
using tavbinding::Request;

namespace {

constexpr double kProgressInterval = 0.1;

bool IsPictureType(int32_t type) { return type >= 71 && type <= 76; }

// The folders of the picture types 71 to 76: the activity images and their sub-folders.
const char* PictureFolder(int32_t type) {
    static const char* const kFolders[] = {
        tavnames::kFolderActivityImage, "activity_img_dl/topic",   "activity_img_dl/dubbing",
        "activity_img_dl/book",         "activity_img_dl/bookext", "activity_img_dl/phonics"};
    return kFolders[type - 71];
}

// The last segment of the address without query or fragment; "" unless a plain file name.
std::string RemoteFileName(const std::string& remotePath) {
    std::string name = remotePath;
    const std::size_t cut = name.find_first_of("?#");
    if (cut != std::string::npos) name.resize(cut);
    name = StringUtil::GetFileNameFromPath(name);
    // One name inside the target folder: none at all, ".", ".." and a zero byte (which would
    // cut the name short at the file system) are refused.
    return FileUtil::IsSingleComponent(name) ? name : "";
}

void Send(const tav::browser::BrowserPtr& browser, const std::string& name, int32_t type,
          int32_t id, const std::string& text) {
    if (!browser) return;
    auto reply = tav::browser::ProcessMessage::Create(name);
    auto& args = reply->GetArgumentList();
    args.SetInt(0, type);
    args.SetInt(1, id);
    args.SetString(2, text);
    tavbinding::SendReply(browser, nullptr, reply);
}

// The address as the log shows it: without its query, which may carry a signature, and with
// control characters as "?" (it comes from the page).
std::string LoggedAddress(const std::string& remotePath) {
    const std::size_t cut = remotePath.find_first_of("?#");
    std::string shown = cut == std::string::npos ? remotePath : remotePath.substr(0, cut) + "?...";
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

bool IsShape(const tav::browser::ListValue& args) {
    return tavbinding::HasShape(args, {Arg::kInt, Arg::kInt, Arg::kString}) ||
           tavbinding::HasShape(args, {Arg::kInt, Arg::kInt, Arg::kString, Arg::kString});
}

}  // namespace

std::string DownloadTarget(const std::string& appDir, int32_t type, int32_t id,
                           const std::string& remotePath, const std::string& parasExt) {
    const std::string temp = appDir + tavnames::kFolderTemp + "/" + TavRunner::CreateUuid();
    if (id < 0) {
        const std::string file = RemoteFileName(remotePath);
        const bool dubbing = type == 13 || type == 41 || type == 42 || type == 131;
        if (dubbing || IsPictureType(type)) {
            if (file.empty()) return "";
            const std::string folder = dubbing ? tavnames::kFolderFilmWav : PictureFolder(type);
            return appDir + folder + "/" + file;
        }
        if (type == 31 || type == 22 || type == 32) {
            const tavimport::LibraryDescription lib = tavimport::ParseLibraryDescription(parasExt);
            if (!lib.valid) return temp + ".xml";
            if (file.empty()) return "";
            std::string folder = appDir + tavnames::kFolderUnitZip + "/" + lib.kind + "/" +
                                 std::to_string(lib.number) + "/" + std::to_string(lib.thirdNumber);
            if (type != 31) folder += "/mp3";
            return folder + "/" + file;
        }
    }
    return temp + ".zip";
}

void PackageImportJob(TavRunner& runner, int32_t jobId) {
    const std::shared_ptr<UnitJob> job = runner.FindPackageDownloadJob(jobId);
    if (!job) return;
    const tav::browser::BrowserPtr browser = job->browser;
    const std::string name = job->replyName;
    const int32_t type = job->param1, id = job->param2;
    const std::string remotePath = job->text1, parasExt = job->text2;
    std::string result = tavnames::kStatusError;
    // Why the page is answered TAV_ERROR, logged once at the end.
    std::string fault;

    const std::string target = DownloadTarget(runner.GetAppDir(), type, id, remotePath, parasExt);
    const std::string folder = target.substr(0, target.rfind('/'));
    CURL* handle = nullptr;
    if (target.empty()) {
        fault = "the address names no file";
    } else if (!FileUtil::CreateDirectories(folder)) {
        fault = "cannot create the folder " + folder + ": " +
                std::error_code(errno, std::generic_category()).message();
    } else if ((handle = runner.AcquirePackageDownloadCurlHandle()) == nullptr) {
        fault = "no transfer handle is free";
    } else {
        // One writer per target file; a second request for it waits and then fetches anew.
        tavbinding::PathLock lock(target);
        double lastReport = 0.0;
        tavbinding::DownloadOptions options;
        options.referer = runner.GetReferer();
        // Bounded in time and size as a package (the options' default); a stalled transfer
        // ends earlier, after the low-speed window.
        options.progress = [&](int64_t total, int64_t now, double elapsed) {
            if (total <= 0) return;
            const int percent =
                static_cast<int>(static_cast<double>(now) / static_cast<double>(total) * 100.0);
            if (elapsed - lastReport < kProgressInterval) return;
            lastReport = elapsed;
            if (percent > 0) Send(browser, name, type, id, std::to_string(percent));
        };
        const std::string url =
            IsPictureType(type) ? StringUtil::UrlEscapeNonAscii(remotePath) : remotePath;
        const tavbinding::DownloadStatus status =
            tavbinding::DownloadToFile(handle, url, target, options, &fault);
        runner.ReleasePackageDownloadCurlHandle(handle);
        if (status == tavbinding::DownloadStatus::kOk) {
            Send(browser, name, type, id, "100");
            if (id < 0) {
                result = tavnames::kStatusOk;
                if (type == 31 || type == 32)
                    tavimport::RefreshLibraryItem(runner, type, id, target, parasExt);
                if (type != 131 && type != 153 &&
                    !((type == 41 || type == 42) && runner.IsExternalUnitRes()))
                    runner.SetUnitZipFileReady(type, id);
            } else {
                result = tavimport::ImportPackage(runner, type, id, remotePath, parasExt, target,
                                                  &fault);
            }
        }
    }
    if (result == tavimport::kResultNoSentences) {
        Send(browser, name, type, id, tavimport::kResultNoSentences);
        result = tavnames::kStatusError;
    }
    if (result != tavnames::kStatusOk)
        TAV_LOG("package %d/%d from %s not installed: %s", type, id,
                LoggedAddress(remotePath).c_str(), fault.empty() ? "unknown" : fault.c_str());
    Send(browser, name, type, id, result);
    runner.RemovePackageDownloadJob(jobId);
}

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation(
        tavnames::kMsgUzfDownload, tavbinding::RunOn::kDeliveringThread, &IsShape,
        [this](const Request& r, bool ok) { On_UzfDownload(r, ok); },
        tavbinding::NameForm::kExactName);
}

void MessageRouterDelegate::On_UzfDownload(const Request& request, bool wellFormed) {
    if (!wellFormed) return;
    TavRunner& runner = this->runner();
    const auto& args = request.args();
    const int32_t type = args.GetInt(0), id = args.GetInt(1);
    std::string parasExt = args.GetSize() == 4 ? args.GetString(3) : std::string();
    // Catalogue pages hand the front end a marker in place of the unpacking key; the key itself
    // never left this process.
    if (parasExt == TavRunner::kPackageKeyMarker) parasExt = runner.PackageKeyOf(type, id);
    if (runner.PostPackageDownloadJob(request.name(), request.browser,
                                      RunnerJob(runner, PackageImportJob), type, id,
                                      args.GetString(2), parasExt))
        return;
    TAV_LOG("package %d/%d from %s not fetched: the download queue refused it", type, id,
            LoggedAddress(args.GetString(2)).c_str());
    Send(request.browser, request.name(), type, id, tavnames::kStatusError);
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_uzfdownload

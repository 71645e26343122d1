// binding_wavupload, browser side: the request, the HTTP form post and the object-storage put.
#include <curl/curl.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>

#include "common/curl_transfer.h"
#include "common/file_util.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "common/test_pause.h"
#include "common/transfer_limits.h"
#include "platform/oss/oss_c_sdk.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bindings/binding_wavupload.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_wavupload {

using tavbinding::Arg;
using tavbinding::Request;

namespace {

// Joined to the server's base URL without a separator, so that URL has to end with a slash.
constexpr char kSendDataPath[] = "index.do?action=sendData";
// Seconds of transfer time between two progress answers.
constexpr double kProgressInterval = 0.5;
// The result UUID, the user id and five item fields: 1 + 1 + 5.
constexpr std::size_t kStemFields = 7;

// The object-storage endpoint: a setting. Without one the storage road is off: recordings are
// never sent to a host nobody configured.
std::string OssEndpoint() { return tav::Settings().oss_endpoint; }

// Sends one answer, progress or final, in the order the renderer checks: int, string, int, string.
// The name comes from the job, as the request is no longer at hand. The unit of `rate` depends on
// the caller: bytes per second with a percentage, kilobytes per second after a storage put,
// otherwise 0.
void Answer(const tav::browser::BrowserPtr& browser, const std::string& name, int32_t uploadId,
            const std::wstring& stem, int32_t rate, const std::string& status) {
    if (!browser) return;
    auto reply = tav::browser::ProcessMessage::Create(name);
    auto& args = reply->GetArgumentList();
    args.SetInt(0, uploadId);
    args.SetString(1, StringUtil::WideToUtf8(stem));
    args.SetInt(2, rate);
    args.SetString(3, status);
    tavbinding::SendReply(browser, nullptr, reply);
}

// libcurl may call this several times for one reply, so the pieces are appended. Returning
// anything but the number of bytes received would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Lives on the stack of UploadByHttp and is used only while the transfer runs there.
struct Progress {
    CURL* curl;
    tav::browser::BrowserPtr browser;
    std::string name;
    int32_t uploadId;
    std::wstring stem;
    // Left out of the braces that build the struct, so it starts at 0 and the first progress
    // answer comes after half a second at the earliest.
    double lastReport = 0.0;
};

// libcurl passes the download total and count first, then those of the upload; only the latter
// matter here. A non-zero return would abort the transfer, so each path returns 0.
int OnUploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now) {
    auto* progress = static_cast<Progress*>(user);
    // The total is 0 until libcurl knows the size; this also keeps the division below from
    // dividing by zero.
    if (total <= 0) return 0;
    double elapsed = 0.0;
    curl_off_t speed = 0;
    curl_easy_getinfo(progress->curl, CURLINFO_TOTAL_TIME, &elapsed);
    curl_easy_getinfo(progress->curl, CURLINFO_SPEED_UPLOAD_T, &speed);
    // Cut down, not rounded: 300000 of 1200000 bytes give 25, and 1199999 still give 99.
    const int percent =
        static_cast<int>(static_cast<double>(now) / static_cast<double>(total) * 100.0);
    // With lastReport at 0.0 a call at 0.3 s is skipped and one at 0.6 s reports; the next can
    // then come at 1.1 s.
    if (elapsed - progress->lastReport < kProgressInterval) return 0;
    progress->lastReport = elapsed;
    // An upload with id 0 gets no percentages, but still its final answer.
    if (progress->uploadId != 0)
        Answer(progress->browser, progress->name, progress->uploadId, progress->stem,
               static_cast<int32_t>(speed), std::to_string(percent));
    return 0;
}

// Only a JSON object whose "result" is the boolean true counts as success. An empty body, a
// missing member, the text "true" or the number 1 all make the upload fail.
bool ReplyAccepted(const std::string& body) {
    rapidjson::Document doc;
    tavjson::Parse(doc, body.c_str(), body.size());
    if (doc.HasParseError() || !doc.IsObject()) return false;
    auto it = doc.FindMember("result");
    return it != doc.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

// A recording that is gone when its job runs (its item finished meanwhile, or deleted) has
// nothing left to upload: the page is told the item is done, as for one that was never there,
// instead of an error whose retry would name the missing file without end.
bool Vanished(const UploadJob& job) {
    if (FileUtil::FileExists(job.filePath)) return false;
    TAV_LOG("upload id:%d, uuid:%s: the recording %s is gone, nothing to upload", job.uploadId,
            job.resultUuid.c_str(), job.filePath.c_str());
    return true;
}

}  // namespace

std::string FindUploadFile(const std::string& appDir, const std::string& stem) {
    // The stem becomes a file name and its first field a folder name, so both are checked. The
    // whole stem "..@7@a@b@c@d@e" is a single component, yet its first field ".." would lead out
    // of the upload folder.
    if (!FileUtil::IsSingleComponent(stem)) return "";
    const std::vector<std::string> fields = StringUtil::Split(stem, "@", true);
    if (fields.size() != kStemFields || !FileUtil::IsSingleComponent(fields[0])) return "";
    const std::string folder = appDir + tavnames::kFolderTaskWavUpload + "/" + fields[0];
    if (!FileUtil::IsDirectory(folder)) return "";
    // The order decides when several files share the stem: the first that exists is taken.
    for (const char* ext : {".mp4", ".webm", ".mp3"}) {
        const std::string path = folder + "/" + stem + ext;
        if (FileUtil::FileExists(path)) return path;
    }
    return "";
}

// Runs one job of the upload queue. Once the job is found, each way out sends one final answer and
// removes the job; `status` starts as the error, so any step that fails needs no handling of its
// own.
void UploadByHttp(TavRunner& runner, int32_t jobId) {
    const std::shared_ptr<UploadJob> job = runner.FindUploadJob(jobId);
    if (!job) return;
    std::string status = tavnames::kStatusError;
    // Tested before a handle is acquired, so this early way out has none to give back.
    if (Vanished(*job)) {
        Answer(job->browser, job->replyName, job->uploadId, job->uploadItem, 0,
               tavnames::kStatusOk);
        return runner.RemoveUploadJob(jobId);
    }
    // Without a handle the whole block is skipped and the page is answered with the error.
    if (CURL* curl = runner.AcquireUploadCurlHandle()) {
        curl_mime* form = curl_mime_init(curl);
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, "userId");
        curl_mime_data(part, std::to_string(job->userId).c_str(), CURL_ZERO_TERMINATED);
        part = curl_mime_addpart(form);
        curl_mime_name(part, "UUID");
        curl_mime_data(part, job->resultUuid.c_str(), CURL_ZERO_TERMINATED);
        part = curl_mime_addpart(form);
        curl_mime_name(part, "file");
        // Fails when the file cannot be read, and the transfer is then not started. The contents
        // are read during the transfer, not here.
        const bool fileOk =
            curl_mime_filedata(part, tav::OsPath(job->filePath).c_str()) == CURLE_OK;
        part = curl_mime_addpart(form);
        curl_mime_name(part, "submit");
        curl_mime_data(part, "OK", CURL_ZERO_TERMINATED);
        // An empty "Expect:" removes the header libcurl may add by itself, so the upload does not
        // wait for the server's "100 Continue".
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");

        std::string body;
        Progress progress{curl, job->browser, job->replyName, job->uploadId, job->uploadItem};
        const std::string url = runner.GetServerBaseUrl() + kSendDataPath;
        // Clears the options an earlier user of the handle left. It has to come before the options
        // below; the form is a separate structure and survives it.
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        // Keeps libcurl from using signals for its timeouts, which do not suit a process with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 60L);
        // A stalled upload, one that trickles, and a reply that is slow to come or without end
        // meet the upload's limits instead of holding a worker (and the uploads behind it).
        if (fileOk &&
            tav::PerformTransfer(curl, tav::Sending::kOnce,
                                 tav::LimitsOf(tav::TransferKind::kRecordingUpload),
                                 &OnUploadProgress, &progress) == CURLE_OK &&
            ReplyAccepted(StringUtil::Utf8ToAnsi(body)))
            status = tavnames::kStatusOk;
        // The order matters: the reset drops the handle's pointers to the form, the headers and
        // the local body before the handle goes back for reuse and they are freed.
        curl_easy_reset(curl);
        runner.ReleaseUploadCurlHandle(curl);
        curl_mime_free(form);
        curl_slist_free_all(headers);
    }
    if (status != tavnames::kStatusOk)
        TAV_LOG("upload failed id:%d, uuid:%s", job->uploadId, job->resultUuid.c_str());
    Answer(job->browser, job->replyName, job->uploadId, job->uploadItem, 0, status);
    runner.RemoveUploadJob(jobId);
}

// The storage counterpart of UploadByHttp, with the same rule of one final answer and one removal.
// It sends no percentages. The account is read anew, as it may have changed since the job was
// posted.
void UploadByOss(TavRunner& runner, int32_t jobId) {
    const std::shared_ptr<UploadJob> job = runner.FindUploadJob(jobId);
    if (!job) return;
    const OssInfo oss = runner.GetOssInfo();
    std::string status = tavnames::kStatusError;
    int32_t rate = 0;
    // The object is stored under the bare file name, stem and extension, without the folder of the
    // result UUID.
    const std::string key = StringUtil::GetFileNameFromPath(job->filePath);
    const std::string endpoint = OssEndpoint();
    const bool account = !oss.accessId.empty() && !oss.accessKey.empty() && !oss.bucketName.empty();
    // Comes before the endpoint matters, so a recording that is gone is answered "TAV_OK" even
    // when no endpoint is set. With an incomplete account the job goes on to the error answer
    // instead.
    if (account && Vanished(*job)) {
        Answer(job->browser, job->replyName, job->uploadId, job->uploadItem, 0,
               tavnames::kStatusOk);
        return runner.RemoveUploadJob(jobId);
    }
    if (endpoint.empty())
        TAV_LOG("upload id:%d not sent: no object-storage endpoint (TAV_OSS_ENDPOINT) is set",
                job->uploadId);
    // The tests run from left to right, so the library is initialised only with an endpoint and a
    // complete account; 0 means it succeeded.
    if (!endpoint.empty() && account &&
        oss_c_sdk_init(oss.accessId.c_str(), oss.accessKey.c_str(), endpoint.c_str()) == 0) {
        const auto start = std::chrono::steady_clock::now();
        const uint64_t size = FileUtil::GetFileSize(job->filePath);
        const int put = oss_c_sdk_put_object(oss.bucketName.c_str(), job->filePath.c_str(),
                                             key.c_str(), nullptr, 0);
        // The put returns an HTTP status, and any 2xx means the object was stored.
        if (put >= 200 && put <= 299) {
            const int64_t kilobytes = static_cast<int64_t>(size) / 1024;
            const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            // Kilobytes per second: 2048 KB in 500 ms give 2048 * 1000 / 500 = 4096. An upload of
            // under one millisecond reports its kilobytes, which avoids dividing by zero, and a
            // file below 1024 bytes reports 0.
            rate = static_cast<int32_t>(ms != 0 ? kilobytes * 1000 / ms : kilobytes);
            status = tavnames::kStatusOk;
            // The tests' stop once the store holds the recording and before the page hears of it.
            tav::TestPausePoint("upload-stored");
        }
    }
    if (status != tavnames::kStatusOk)
        TAV_LOG("upload failed id:%d, uuid:%s, localfile:%s", job->uploadId,
                job->resultUuid.c_str(), job->filePath.c_str());
    Answer(job->browser, job->replyName, job->uploadId, job->uploadItem, rate, status);
    runner.RemoveUploadJob(jobId);
}

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    // The handler only looks for the file and posts a job, so it stays on the thread that
    // delivered the message.
    AddOperation(tavnames::kMsgWavUpload, tavbinding::RunOn::kDeliveringThread,
                 tavbinding::ShapeOf({Arg::kString, Arg::kInt}),
                 [this](const Request& r, bool ok) { On_WavUpload(r, ok); });
}

void MessageRouterDelegate::On_WavUpload(const Request& request, bool wellFormed) {
    // A request of another shape gets no answer, as it has no dependable upload id to answer with.
    if (!wellFormed) return;
    TavRunner& runner = this->runner();
    const std::string utf8 = request.args().GetString(0);
    const std::wstring stemW = StringUtil::Utf8ToWide(utf8);
    // The stem is kept in two forms: the system code page for paths and the log, the wide one for
    // the answers.
    const std::string stem = StringUtil::WideToAnsi(stemW);
    const int32_t uploadId = request.args().GetInt(1);
    const std::string path = FindUploadFile(runner.GetAppDir(), stem);
    if (path.empty()) {
        // Nothing to send: the page is told the item is done, so that it finishes it and the
        // queue moves on, instead of handing the same missing file out on every call.
        TAV_LOG("no recording to upload for %s: the item is finished without a file", stem.c_str());
        return Answer(request.browser, request.name(), uploadId, stemW, 0, tavnames::kStatusOk);
    }
    const std::vector<std::string> fields = StringUtil::Split(stem, "@", true);
    // Field 1 exists because FindUploadFile returns a path only after the same split gave seven
    // fields. A field that is not a number gives 0.
    const int32_t userId = atoi(fields[1].c_str());
    const OssInfo oss = runner.GetOssInfo();
    const bool useOss = !oss.accessId.empty() && !oss.accessKey.empty() && !oss.bucketName.empty();
    // The account alone picks the road here; the endpoint is tested later, in the job.
    const auto upload = useOss ? &UploadByOss : &UploadByHttp;
    // A refused job will never run, so the error is answered here; an accepted one sends its own
    // final answer.
    if (!runner.PostUploadJob(request.name(), request.browser, RunnerJob(runner, upload), userId,
                              fields[0], stemW, path, uploadId))
        Answer(request.browser, request.name(), uploadId, stemW, 0, tavnames::kStatusError);
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_wavupload

#include "tavurin/runner/exam_messages.h"

#include <rapidjson/document.h>

#include <chrono>
#include <memory>

#include "common/app_paths.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "tavurin/runner/runner_queues.h"

namespace {

constexpr char kCompanionWindowClass[] = "TAVEXAMPROTECTEDU";
constexpr char kCompanionOssWindowTitle[] = "TavExamProtectEdu-OSS";
// A companion that takes longer than this to copy a record is treated as gone.
constexpr std::chrono::milliseconds kSendTimeout{5000};
// The messages whose recording the companion reads from temp/ after it got them.
constexpr int32_t kRecordingInfoMessage = 101;
constexpr int32_t kEvaluationLogMessage = 110;

}  // namespace

bool ExamMessages::Send(int32_t code, const std::string& text) {
    // The record bound is shared with the companion's receiver. A longer text is refused
    // whole: cut, it would end inside its JSON text or inside a character.
    if (text.size() + 1 > tav::kExamMessageMaxText) {
        TAV_LOG("exam message %d refused: %zu bytes exceed the bound of %zu", code, text.size(),
                tav::kExamMessageMaxText - 1);
        return false;
    }
    auto job = RunnerQueues::MakeRecord<ExamMessageJob>("", nullptr);
    job->code = code;
    job->text = text;
    if (!queues_.Post(RunnerQueues::Queue::kExamMessage, std::move(job),
                      [this](int32_t id) { Deliver(id); })) {
        TAV_LOG("exam message %d dropped: the queue did not take it", code);
        return false;
    }
    return true;
}

void ExamMessages::Deliver(int32_t jobId) {
    auto job = std::static_pointer_cast<ExamMessageJob>(
        queues_.Find(RunnerQueues::Queue::kExamMessage, jobId));
    if (!job) return;
    // The companion of this data folder: one of another session may share the runtime folder.
    if (auto target = tav::FindLocalWindow(kCompanionWindowClass, kCompanionOssWindowTitle,
                                           tav::DataFolderKey())) {
        const std::string record = tav::WriteExamMessage(0, job->code, job->text);
        const tav::SendResult result =
            tav::SendCopyData(*target, tav::kCopyDataExamMessage, record, kSendTimeout);
        if (!result.ok() && result.status != tav::SendStatus::kNotFound) {
            TAV_LOG("do_exammsg exp %d (status %d)", result.error, static_cast<int>(result.status));
        }
        if (result.ok()) NoteHandedFile(job->code, job->text);
    }
    queues_.Remove(RunnerQueues::Queue::kExamMessage, jobId);
}

void ExamMessages::NoteHandedFile(int32_t code, const std::string& text) {
    if (code != kRecordingInfoMessage && code != kEvaluationLogMessage) return;
    rapidjson::Document doc;
    tavjson::Parse(doc, text);
    if (doc.HasParseError() || !doc.IsObject()) return;
    const char* key = code == kEvaluationLogMessage ? "wavFileName" : "filePath";
    const auto it = doc.FindMember(key);
    if (it == doc.MemberEnd() || !it->value.IsString()) return;
    std::string name = StringUtil::Replace(it->value.GetString(), "\\", "/", true);
    // An evaluation log names the recording without its ".wav"; recording information names
    // a path under temp/ (an absolute one lies elsewhere and is not temp/'s business).
    if (name.empty() || name.front() == '/') return;
    if (code == kEvaluationLogMessage) name += ".wav";
    std::lock_guard<std::mutex> guard(handedLock_);
    handed_.insert(std::move(name));
}

std::set<std::string> ExamMessages::HandedTempFiles() const {
    std::lock_guard<std::mutex> guard(handedLock_);
    return handed_;
}

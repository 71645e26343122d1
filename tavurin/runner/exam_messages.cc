#include "tavurin/runner/exam_messages.h"

#include <chrono>
#include <memory>

#include "common/app_paths.h"
#include "common/log_helper.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "tavurin/runner/runner_queues.h"

namespace {

constexpr char kCompanionWindowClass[] = "TAVEXAMPROTECTEDU";
constexpr char kCompanionOssWindowTitle[] = "TavExamProtectEdu-OSS";
// A companion that takes longer than this to copy a record is treated as gone.
constexpr std::chrono::milliseconds kSendTimeout{5000};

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
    }
    queues_.Remove(RunnerQueues::Queue::kExamMessage, jobId);
}

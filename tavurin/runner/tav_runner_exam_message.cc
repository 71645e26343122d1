// TavRunner: messages to the exam-protection companion.
//
// A message is queued on the companion-message queue and its worker hands it to the window of
// the companion's object-storage process as one ExamMessage record (copy data 2024). The
// queue has a single worker, so messages arrive in the order they were sent.
#include <chrono>

#include "common/log_helper.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "tavurin/runner/tav_runner.h"

namespace {

constexpr char kCompanionWindowClass[] = "TAVEXAMPROTECTEDU";
constexpr char kCompanionOssWindowTitle[] = "TavExamProtectEdu-OSS";
// A companion that takes longer than this to copy a record is treated as gone.
constexpr std::chrono::milliseconds kSendTimeout{5000};

}  // namespace

void TavRunner::SendExamMessage(int32_t code, const std::string& text) {
    // The record bound is shared with the companion's receiver. A longer text is refused
    // whole: cut, it would end inside its JSON text or inside a character.
    if (text.size() + 1 > tav::kExamMessageMaxText) {
        TAV_LOG("exam message %d refused: %zu bytes exceed the bound of %zu", code, text.size(),
                tav::kExamMessageMaxText - 1);
        return;
    }
    if (!PostExamMessageJob(
            "", nullptr, [this](int32_t id) { DeliverExamMessage(id); }, code, text)) {
        TAV_LOG("exam message %d dropped: the queue did not take it", code);
    }
}

void TavRunner::DeliverExamMessage(int32_t jobId) {
    std::shared_ptr<ExamMessageJob> job = FindExamMessageJob(jobId);
    if (!job) return;
    // No companion window: the message is dropped, as the companion is not running.
    if (auto target = tav::FindLocalWindow(kCompanionWindowClass, kCompanionOssWindowTitle)) {
        const std::string record = tav::WriteExamMessage(0, job->code, job->text);
        const tav::SendResult result =
            tav::SendCopyData(*target, tav::kCopyDataExamMessage, record, kSendTimeout);
        if (!result.ok() && result.status != tav::SendStatus::kNotFound) {
            TAV_LOG("do_exammsg exp %d (status %d)", result.error, static_cast<int>(result.status));
        }
    }
    RemoveExamMessageJob(jobId);
}

// TavRunner: messages to the exam-protection companion, sent by ExamMessages.
#include "tavurin/runner/exam_messages.h"
#include "tavurin/runner/tav_runner.h"

void TavRunner::SendExamMessage(int32_t code, const std::string& text) {
    examMessages_->Send(code, text);
}

void TavRunner::DeliverExamMessage(int32_t jobId) { examMessages_->Deliver(jobId); }

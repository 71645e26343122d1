#pragma once
// ExamMessages: the messages to the exam-protection companion. A message is queued on the
// companion-message queue of RunnerQueues and its worker hands it to the window of the
// companion's object-storage process as one ExamMessage record (copy data 2024). The queue has
// a single worker, so messages arrive in the order they were sent.
//
// Threads: Send from any thread; Deliver runs on the queue's worker. No state of its own: the
// queue's registry holds the messages on their way.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

class RunnerQueues;

class ExamMessages {
  public:
    explicit ExamMessages(RunnerQueues& queues) : queues_(queues) {}
    ExamMessages(const ExamMessages&) = delete;
    ExamMessages& operator=(const ExamMessages&) = delete;

    // Queues one message; returns at once. A text longer than the record bound (1023 bytes) is
    // refused and logged rather than cut, as is a message the queue does not take (not
    // started, full or stopping). True when it was queued.
    bool Send(int32_t code, const std::string& text);
    // Delivers the queued message `jobId` and forgets it; without a companion window the
    // message is dropped, as the companion is not running.
    void Deliver(int32_t jobId);

    // The recordings under temp/ (paths relative to it) that the companion was told of and
    // reads from there after the message (an evaluation log's recording, an exam's recording
    // information): at exit these stay for it, the rest of temp/ goes. Any thread.
    std::set<std::string> HandedTempFiles() const;

  private:
    // Notes the temp/ file a delivered message names.
    void NoteHandedFile(int32_t code, const std::string& text);

    RunnerQueues& queues_;
    mutable std::mutex handedLock_;
    std::set<std::string> handed_;
};

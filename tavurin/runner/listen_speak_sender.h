#pragma once
// ListenSpeakSender: a finished listening-speaking paper's answer sheet sent to the server at
// once, encrypted, through one of four paper-saving interfaces chosen by the result row's action
// type. The sheet (percent-encoded twice by the page) goes DES-encrypted through the installed
// ResultServerBackend. Each sender answers the reply's integer "data" as decimal text, or "-1"
// when the paper was not saved (no backend, no reply, a refusal whose "msg" lands in `message`,
// a paper type the sender does not answer for); texts in the system code page.
//
// Threads: any thread; the request runs on the caller's thread. The sender keeps no state and
// has no lock; a retry is the caller's decision.
#include <atomic>
#include <string>

class HttpClientHost;
class ResultServerBackend;
class RunnerSettings;

class ListenSpeakSender {
  public:
    // `host` gives the server address and the sheets' unique time stamps; `settings` keeps the
    // flag that a test score was uploaded; `server` is the installed backend (read at each
    // send). All outlive the sender.
    ListenSpeakSender(HttpClientHost& host, RunnerSettings& settings,
                      const std::atomic<ResultServerBackend*>& server);
    ListenSpeakSender(const ListenSpeakSender&) = delete;
    ListenSpeakSender& operator=(const ListenSpeakSender&) = delete;

    // Action type 66666: a task's exam paper to `serverUrl` (a base address); a fileNo other
    // than 1 sends nothing and answers "0". Paper types 21, 22; sets the test-score flag.
    std::string SendTingShuoExamPaper(const std::string& serverUrl, int fileNo,
                                      const std::string& answerSheet, int paperId, int paperType,
                                      std::string& message, int submitEvalMode,
                                      const std::string& paramData);
    // Action type 88888: a contest paper to the full address `encryptedUrl` holds DES-hex;
    // one that does not decrypt sends nothing. Paper types 4, 5, 6; sets the test-score flag.
    std::string SendTingShuoServiceData(const std::string& encryptedUrl, int fileNo,
                                        const std::string& answerSheet, int paperId, int paperType,
                                        std::string& message, int submitEvalMode,
                                        const std::string& paramData);
    // Action type 77777: the final save with paramData. Paper types 90, 91, 92; the
    // test-score flag stays as it was.
    std::string SendTingShuoPaper(int fileNo, const std::string& answerSheet, int paperId,
                                  int paperType, std::string& message, int submitEvalMode,
                                  const std::string& paramData);
    // Action type 99999: fileNo 1 is the final save (paper types 4, 5, 6, 90, 91, 92), any
    // other fileNo a temporary save under that action id (paper types 4, 5, 6); sets the
    // test-score flag.
    std::string SendTingShuoTempPaper(int fileNo, const std::string& answerSheet, int paperId,
                                      int paperType, std::string& message, int submitEvalMode);

  private:
    HttpClientHost& host_;
    RunnerSettings& settings_;
    const std::atomic<ResultServerBackend*>& server_;
};

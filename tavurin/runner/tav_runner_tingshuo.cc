// TavRunner: the listening-speaking result senders, forwarded to the sender
// (listen_speak_sender.h).
#include "tavurin/runner/listen_speak_sender.h"
#include "tavurin/runner/tav_runner.h"

// Hands the answer sheet of a paper to the sender object, in four variants that differ in how the
// target address is given and whether extra parameters go along. The returned text is the sender's
// own, and `message` is passed by reference so that the sender can fill it for the caller. File
// number, paper id and paper type are all int, so their order must be kept by hand.
std::string TavRunner::SendTingShuoExamPaper(const std::string& serverUrl, int fileNo,
                                             const std::string& answerSheet, int paperId,
                                             int paperType, std::string& message,
                                             int submitEvalMode, const std::string& paramData) {
    return listenSpeak_->SendTingShuoExamPaper(serverUrl, fileNo, answerSheet, paperId, paperType,
                                               message, submitEvalMode, paramData);
}

// The address is passed on in the form it was received, with no decryption at this level;
// otherwise the arguments match SendTingShuoExamPaper.
std::string TavRunner::SendTingShuoServiceData(const std::string& encryptedUrl, int fileNo,
                                               const std::string& answerSheet, int paperId,
                                               int paperType, std::string& message,
                                               int submitEvalMode, const std::string& paramData) {
    return listenSpeak_->SendTingShuoServiceData(encryptedUrl, fileNo, answerSheet, paperId,
                                                 paperType, message, submitEvalMode, paramData);
}

// Takes no address, so the caller has no say in the target here.
std::string TavRunner::SendTingShuoPaper(int fileNo, const std::string& answerSheet, int paperId,
                                         int paperType, std::string& message, int submitEvalMode,
                                         const std::string& paramData) {
    return listenSpeak_->SendTingShuoPaper(fileNo, answerSheet, paperId, paperType, message,
                                           submitEvalMode, paramData);
}

// The shortest variant, with neither an address nor paramData.
std::string TavRunner::SendTingShuoTempPaper(int fileNo, const std::string& answerSheet,
                                             int paperId, int paperType, std::string& message,
                                             int submitEvalMode) {
    return listenSpeak_->SendTingShuoTempPaper(fileNo, answerSheet, paperId, paperType, message,
                                               submitEvalMode);
}

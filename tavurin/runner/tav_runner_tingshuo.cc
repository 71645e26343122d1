// Listening-speaking result senders: a finished paper's answer sheet is sent to the server at
// once, encrypted, through one of four paper-saving interfaces chosen by the result row's action
// type. The senders keep no state; a retry is the caller's decision.
#include <initializer_list>
#include <string>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/tav_runner.h"

namespace {

constexpr const char* kNotSaved = "-1";

bool OneOf(int value, std::initializer_list<int> values) {
    for (int v : values)
        if (v == value) return true;
    return false;
}

// The page percent-encodes the sheet twice; the server wants the plain sheet in UTF-8, DES-hex.
std::string QuestionContent(const std::string& answerSheet) {
    const std::string once = StringUtil::UrlDecode(answerSheet, 0);
    const std::string twice = StringUtil::UrlDecode(once, 0);
    return DesCipher::EncryptToHex(StringUtil::AnsiToUtf8(twice));
}

// The answer of a reply: "-1" without a reply or on a refusal (its message kept for the caller),
// the reply's data for the paper types the sender answers for, else "-1" although the server
// took the paper.
std::string Answer(const ResultServerReply& reply, std::string& message, bool typeAnswered,
                   bool setsFlag, TavRunner& runner) {
    if (!reply.replied) return kNotSaved;
    if (!reply.success) {
        message = reply.msg;
        return kNotSaved;
    }
    if (!typeAnswered) return kNotSaved;
    if (setsFlag) runner.SetHasUploadTestScore(true);
    return reply.data.empty() ? std::string(kNotSaved) : reply.data;
}

TingShuoSheet MakeSheet(TavRunner& runner, const std::string& answerSheet, int paperId,
                        int submitEvalMode, const std::string& paramData) {
    TingShuoSheet sheet;
    sheet.timeStamp = runner.NewUniqueTimeStamp();
    sheet.paperId = paperId;
    sheet.questionContent = QuestionContent(answerSheet);
    sheet.submitEvalMode = submitEvalMode;
    sheet.paramData = paramData;
    return sheet;
}

}  // namespace

std::string TavRunner::SendTingShuoExamPaper(const std::string& serverUrl, int fileNo,
                                             const std::string& answerSheet, int paperId,
                                             int paperType, std::string& message,
                                             int submitEvalMode, const std::string& paramData) {
    // Only the paper's first file is sent; the later ones count as done.
    if (fileNo != 1) return "0";
    ResultServerBackend* server = GetResultServerBackend();
    if (!server) return kNotSaved;
    const TingShuoSheet sheet = MakeSheet(*this, answerSheet, paperId, submitEvalMode, paramData);
    return Answer(server->SavePaperResultTask(serverUrl, sheet), message,
                  OneOf(paperType, {21, 22}), true, *this);
}

std::string TavRunner::SendTingShuoServiceData(const std::string& encryptedUrl, int /*fileNo*/,
                                               const std::string& answerSheet, int paperId,
                                               int paperType, std::string& message,
                                               int submitEvalMode, const std::string& paramData) {
    ResultServerBackend* server = GetResultServerBackend();
    if (!server) return kNotSaved;
    // An address that does not decrypt is no address: nothing is posted.
    const std::string url = DesCipher::DecryptFromHex(encryptedUrl);
    if (url.empty()) return kNotSaved;
    const TingShuoSheet sheet = MakeSheet(*this, answerSheet, paperId, submitEvalMode, paramData);
    return Answer(server->SavePaperResultEvent(url, sheet), message, OneOf(paperType, {4, 5, 6}),
                  true, *this);
}

std::string TavRunner::SendTingShuoPaper(int /*fileNo*/, const std::string& answerSheet,
                                         int paperId, int paperType, std::string& message,
                                         int submitEvalMode, const std::string& paramData) {
    ResultServerBackend* server = GetResultServerBackend();
    if (!server) return kNotSaved;
    const TingShuoSheet sheet = MakeSheet(*this, answerSheet, paperId, submitEvalMode, paramData);
    return Answer(server->SavePaperResult(GetServerBaseUrl(), sheet, true), message,
                  OneOf(paperType, {90, 91, 92}), false, *this);
}

std::string TavRunner::SendTingShuoTempPaper(int fileNo, const std::string& answerSheet,
                                             int paperId, int paperType, std::string& message,
                                             int submitEvalMode) {
    ResultServerBackend* server = GetResultServerBackend();
    if (!server) return kNotSaved;
    const TingShuoSheet sheet = MakeSheet(*this, answerSheet, paperId, submitEvalMode, "");
    if (fileNo == 1) {
        // The final save of the paper.
        return Answer(server->SavePaperResult(GetServerBaseUrl(), sheet, false), message,
                      OneOf(paperType, {4, 5, 6, 90, 91, 92}), true, *this);
    }
    // A temporary save: the file number is the save's action id.
    return Answer(server->SaveTempPaperResult(GetServerBaseUrl(), sheet, fileNo), message,
                  OneOf(paperType, {4, 5, 6}), true, *this);
}

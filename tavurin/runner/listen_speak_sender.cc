// ListenSpeakSender: the answer sheets of listening-speaking papers sent to the server.
#include "tavurin/runner/listen_speak_sender.h"

#include <initializer_list>
#include <string>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/runner_settings.h"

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
                   bool setsFlag, RunnerSettings& settings) {
    if (!reply.replied) return kNotSaved;
    if (!reply.success) {
        message = reply.msg;
        return kNotSaved;
    }
    if (!typeAnswered) return kNotSaved;
    if (setsFlag) settings.Set(RunnerSettings::Flag::kHasUploadTestScore, true);
    return reply.data.empty() ? std::string(kNotSaved) : reply.data;
}

TingShuoSheet MakeSheet(HttpClientHost& host, const std::string& answerSheet, int paperId,
                        int submitEvalMode, const std::string& paramData) {
    TingShuoSheet sheet;
    sheet.timeStamp = host.NewUniqueTimeStamp();
    sheet.paperId = paperId;
    sheet.questionContent = QuestionContent(answerSheet);
    sheet.submitEvalMode = submitEvalMode;
    sheet.paramData = paramData;
    return sheet;
}

}  // namespace

ListenSpeakSender::ListenSpeakSender(HttpClientHost& host, RunnerSettings& settings,
                                     const std::atomic<ResultServerBackend*>& server)
    : host_(host), settings_(settings), server_(server) {}

std::string ListenSpeakSender::SendTingShuoExamPaper(const std::string& serverUrl, int fileNo,
                                                     const std::string& answerSheet, int paperId,
                                                     int paperType, std::string& message,
                                                     int submitEvalMode,
                                                     const std::string& paramData) {
    // Only the paper's first file is sent; the later ones count as done.
    if (fileNo != 1) return "0";
    ResultServerBackend* server = server_.load();
    if (!server) return kNotSaved;
    const TingShuoSheet sheet = MakeSheet(host_, answerSheet, paperId, submitEvalMode, paramData);
    return Answer(server->SavePaperResultTask(serverUrl, sheet), message,
                  OneOf(paperType, {21, 22}), true, settings_);
}

std::string ListenSpeakSender::SendTingShuoServiceData(
    const std::string& encryptedUrl, int /*fileNo*/, const std::string& answerSheet, int paperId,
    int paperType, std::string& message, int submitEvalMode, const std::string& paramData) {
    ResultServerBackend* server = server_.load();
    if (!server) return kNotSaved;
    // An address that does not decrypt is no address: nothing is posted.
    const std::string url = DesCipher::DecryptFromHex(encryptedUrl);
    if (url.empty()) return kNotSaved;
    const TingShuoSheet sheet = MakeSheet(host_, answerSheet, paperId, submitEvalMode, paramData);
    return Answer(server->SavePaperResultEvent(url, sheet), message, OneOf(paperType, {4, 5, 6}),
                  true, settings_);
}

std::string ListenSpeakSender::SendTingShuoPaper(int /*fileNo*/, const std::string& answerSheet,
                                                 int paperId, int paperType, std::string& message,
                                                 int submitEvalMode, const std::string& paramData) {
    ResultServerBackend* server = server_.load();
    if (!server) return kNotSaved;
    const TingShuoSheet sheet = MakeSheet(host_, answerSheet, paperId, submitEvalMode, paramData);
    return Answer(server->SavePaperResult(host_.GetServerBaseUrl(), sheet, true), message,
                  OneOf(paperType, {90, 91, 92}), false, settings_);
}

std::string ListenSpeakSender::SendTingShuoTempPaper(int fileNo, const std::string& answerSheet,
                                                     int paperId, int paperType,
                                                     std::string& message, int submitEvalMode) {
    ResultServerBackend* server = server_.load();
    if (!server) return kNotSaved;
    const TingShuoSheet sheet = MakeSheet(host_, answerSheet, paperId, submitEvalMode, "");
    if (fileNo == 1) {
        // The final save of the paper.
        return Answer(server->SavePaperResult(host_.GetServerBaseUrl(), sheet, false), message,
                      OneOf(paperType, {4, 5, 6, 90, 91, 92}), true, settings_);
    }
    // A temporary save: the file number is the save's action id.
    return Answer(server->SaveTempPaperResult(host_.GetServerBaseUrl(), sheet, fileNo), message,
                  OneOf(paperType, {4, 5, 6}), true, settings_);
}

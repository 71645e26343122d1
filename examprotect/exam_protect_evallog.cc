/*
 * Turns evaluation messages into backup copies and a database row that points to them. Login has
 * to come first, because OnLogin stores the client folder from which OnEvalLog builds its source
 * and target paths. The static name builders only assemble text; OnEvalLog hands them ids and
 * types already stripped of separators. Session fields are shared under stateLock_, which is not
 * held during file or database work. A recording or data file that fails is logged and does not
 * keep the row from being written.
 */
#include "examprotect/exam_protect_evallog.h"

#include <algorithm>
#include <cstdio>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/companion_store.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_util.h"
#include "examprotect/mp3_backup.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "ExamProtectEvalLog";

// Indexed directly by evalModel, so the order is the mapping: 0 gives synTraining, 7 homework, 13
// paper(activity). A change in the number of entries must go with the bounds 0 to 13 in
// ActionName, or the lookup can read past the end.
const char* const kActions[] = {
    "synTraining",     "sysTraining(activity)", "synTraining(specialEvent)", "sceneTopic",
    "cartoon",         "cartoon(activity)",     "cartoon(specialEvent)",     "homework",
    "challenge",       "orallistensay",         "orallistensay(activity)",   "orallistensay(eaxm)",
    "eaxm(Audiotest)", "paper(activity)",
};

}  // namespace

CExamProtectEvalLog::CExamProtectEvalLog(COSSManager* manager)
    : CUploadMode(kModeEvalLog, manager, kUnit, "CExamProtectEvalLog") {}

CExamProtectEvalLog::~CExamProtectEvalLog() {
    ShutdownTransport();
    uploader_.Stop();
}

std::string CExamProtectEvalLog::ActionName(int32_t evalModel, int table) {
    if (evalModel >= 0 && evalModel <= 13) return kActions[evalModel];
    // Outside the table, 14 and 15 depend on the name form, 19 shares the text of model 9, and
    // everything else, including the -1 of a message without the field, gives oldEvalModule.
    if (evalModel == 14 || evalModel == 15)
        return table == 1 ? "oldEvalModule" : "orallistensay(task)";
    if (evalModel == 19) return "orallistensay";
    return "oldEvalModule";
}

std::string CExamProtectEvalLog::Mp3BackupName(const EvalLogMessage& m, const std::string& uuid,
                                               const std::string& time) {
    const std::string score = FormatNumber(m.score);
    const std::string user = std::to_string(m.userId);
    if (m.evalModel == -1 && m.taskId.empty() && m.actionType.empty()) {
        return uuid + "_" + user + "_" + m.unitType + "_" + std::to_string(m.spendTime) + "_" +
               std::to_string(m.evalType) + "@" + m.unitId + "@" + score + "@" + score + "@" +
               time + "@" + m.senId + ".mp3";
    }
    const std::string common = user + "_";
    // Form B needs both fields at their -1 default. One of them being set is enough for form C,
    // which appends both, so the other then shows as -1.
    if (m.openEvalType == -1 && m.questionType == -1) {
        return common + ActionName(m.evalModel, 1) + "_" + m.taskId + "_" + m.unitType + "_" +
               m.actionType + "_" + m.unitId + "_" + m.senId + "_" + time + "_" + score + "_" +
               std::to_string(m.evalType) + ".mp3";
    }
    std::string scoreText;
    // Form C writes the score with one decimal, except for exactly 0 and 100: 86.54 becomes 86.5
    // and 85 becomes 85.0, while 100 stays 100. A score of 99.96 misses this test and reads 100.0.
    if (m.score == 0 || m.score == 100) {
        scoreText = m.score == 0 ? "0" : "100";
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", m.score);
        scoreText = text;
    }
    return common + ActionName(m.evalModel, 2) + "_" + m.taskId + "_" + m.unitType + "_" +
           m.actionType + "_" + m.unitId + "_" + m.senId + "_" + time + "_" + scoreText + "_" +
           std::to_string(m.evalType) + "_" + std::to_string(m.questionType) + "_" +
           std::to_string(m.openEvalType) + ".mp3";
}

// Only the file name part of datFileName is used, so the client's folders do not get into the
// name. The uuid keeps two evaluations of the same file apart, as no time is included.
std::string CExamProtectEvalLog::DatBackupName(const EvalLogMessage& m, const std::string& uuid) {
    return uuid + "@" + std::to_string(m.userId) + "@" + m.unitType + "@" + m.unitId + "@" +
           FormatNumber(m.score) + "@" + std::to_string(m.evalType) + "@" +
           std::to_string(m.spendTime) + "@" + StringUtil::GetFileNameFromPath(m.datFileName) +
           ".dat";
}

int CExamProtectEvalLog::OnMessage(const tav::ExamMessage& message) {
    int result = 0;
    // A true return means that the shared session dispatch has dealt with the message and that
    // result is final.
    if (DispatchSessionMessage(*this, message, result)) return result;
    switch (message.code) {
        case kCodeEvaluationLog:
            return OnEvalLog(message.text);
        default:
            return 0;
    }
}

int CExamProtectEvalLog::OnLogin(const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectEvalLog::OnLogin")) return 0;
    uploader_.SetLoginState(2);
    const OSSAccountInfo account = AccountFromLogin(json);
    const std::string workDir =
        TakeClientFolder(json.GetString("workDir"), "CExamProtectEvalLog::OnLogin");
    int32_t userId;
    std::string userName, loginTime;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        userId_ = userId = static_cast<int32_t>(json.GetInt("userId"));
        userName_ = userName = json.GetString("userName");
        loginTime_ = loginTime = json.GetString("loginTime");
        tavAccessToken_ = json.GetString("tavAccessToken");
        timestamp_ = json.GetString("timestamp");
        workDir_ = workDir;
        account_ = account;
    }
    EXAM_LOG(kUnit, "CExamProtectEvalLog::OnLogin",
             "用户登录 id %d, userName %s, time %s, ClientDir %s", userId,
             LogText(userName).c_str(), LogText(loginTime).c_str(), LogText(workDir).c_str());
    uploader_.SetOSSInfo(account);
    return 0;
}

int CExamProtectEvalLog::OnLogout(const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectEvalLog::OnLogout")) return 0;
    uploader_.SetLoginState(1);
    const int32_t received = static_cast<int32_t>(json.GetInt("userId"));
    std::lock_guard<std::mutex> guard(stateLock_);
    // A logout for another user is only logged; the session is cleared all the same. workDir_
    // stays, so an evaluation that arrives late is still backed up in the last folder.
    if (received != userId_)
        EXAM_LOG(kUnit, "CExamProtectEvalLog::OnLogout", "退出用户(%d)与当前用户(%d)不一致",
                 received, userId_);
    userId_ = 0;
    userName_.clear();
    loginTime_.clear();
    EXAM_LOG(kUnit, "CExamProtectEvalLog::OnLogout", "用户退出, ID %d", received);
    return 0;
}

int CExamProtectEvalLog::OnEvalLog(const std::string& text) {
    constexpr char kOp[] = "CExamProtectEvalLog::OnEvalLog";
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, kOp)) return 0;
    EvalLogMessage m;
    m.userId = static_cast<int32_t>(json.GetInt("userId"));
    m.unitType = json.GetString("unitType");
    m.unitId = json.GetString("unitId");
    m.senId = json.GetString("senId");
    m.wavFileName = Slashes(json.GetString("wavFileName"));
    m.datFileName = Slashes(json.GetString("datFileName"));
    m.score = json.GetDouble("score");
    m.evalType = static_cast<int32_t>(json.GetInt("evalType"));
    m.spendTime = static_cast<int32_t>(json.GetInt("spendTime"));
    m.actionType = json.GetString("actionType");
    m.taskId = json.GetString("taskId");
    // IsInt tells a missing field from a real 0, which stands for synTraining. The -1 set here and
    // for the next two fields is what Mp3BackupName tests to pick its form.
    m.evalModel = json.IsInt("evalModel") ? static_cast<int32_t>(json.GetInt("evalModel")) : -1;
    m.openEvalType =
        json.IsInt("openEvalType") ? static_cast<int32_t>(json.GetInt("openEvalType")) : -1;
    m.questionType =
        json.IsInt("questionType") ? static_cast<int32_t>(json.GetInt("questionType")) : -1;
    m.recordId = json.GetString("recordId");

    std::string workDir;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (m.userId != userId_)
            EXAM_LOG(kUnit, kOp, "测评日志(%d)与当前用户(%d)不一致", m.userId, userId_);
        workDir = workDir_;
    }
    // The texts become parts of backup file names: a separator in one of them must not lead
    // into another folder, so the names are built from copies without separators. The row
    // keeps the texts as they came.
    EvalLogMessage named = m;
    for (std::string* part :
         {&named.unitType, &named.unitId, &named.senId, &named.actionType, &named.taskId})
        *part = NameFragment(*part);
    // Taken once, so that the MP3 name and the row's createTime carry the same time.
    const std::string time = LocalTimestamp14();
    const std::string uuid = NewUuid();
    const std::string backupDir = workDir + "/exam_backup/evaluationlog/";

    std::string mp3Path;
    if (!m.wavFileName.empty()) {
        mp3Path = backupDir + Mp3BackupName(named, uuid, time);
        const std::string source = workDir + "/temp/" + m.wavFileName + ".wav";
        // A wavFileName such as ../x would point out of the temp folder. The confined path, not
        // the raw one, is what gets checked and encoded.
        std::optional<std::string> confined = ConfineToFolder(source, workDir + "/temp");
        if (confined && FileUtil::FileExists(*confined)) {
            EncodeRecordingMp3(*confined, mp3Path);
            // Success is read from the presence of the target file. An empty mp3Path is the mark
            // used further down for a recording that has nothing to upload.
            if (!FileUtil::FileExists(mp3Path)) {
                EXAM_LOG(kUnit, kOp, "mp3 encode failed src:%s, dest:%s", LogText(source).c_str(),
                         LogText(mp3Path).c_str());
                mp3Path.clear();
            }
        } else {
            EXAM_LOG(kUnit, kOp, "wav file can't find  src:%s", LogText(source).c_str());
        }
    }
    std::string datPath;
    if (!m.datFileName.empty()) {
        datPath = backupDir + DatBackupName(named, uuid);
        // Only data files inside the client's data folder are copied.
        std::optional<std::string> confined = ConfineToFolder(m.datFileName, workDir);
        if (confined && FileUtil::FileExists(*confined)) {
            if (!CopyFileReplace(*confined, datPath)) {
                EXAM_LOG(kUnit, kOp, "dat file copy failed src:%s, dest:%s",
                         LogText(m.datFileName).c_str(), LogText(datPath).c_str());
                datPath.clear();
            }
        } else {
            EXAM_LOG(kUnit, kOp, "dat file can't find  src:%s", LogText(m.datFileName).c_str());
        }
    }
    sql::Database& db = GetDatabase();
    // Checked only after the backups are made, so the copies exist even when no row can be
    // written.
    if (!db.isOpen()) {
        EXAM_REPORT_ONCE(kUnit, kOp, "evaluation logs not recorded: examination.db is not open");
        return 0;
    }
    try {
        tavstore::CompanionStore store(db);
        if (!store.EvalLogsExist()) return 0;
        tavstore::EvalLogRow row;
        row.userId = m.userId;
        row.unitType = m.unitType;
        row.unitId = m.unitId;
        row.wavFileName = StringUtil::AnsiToUtf8(mp3Path);
        row.datFileName = StringUtil::AnsiToUtf8(datPath);
        row.score = m.score;
        row.evalType = m.evalType;
        row.spendTime = m.spendTime;
        // A file that could not be copied counts as put: nothing waits for it.
        row.wavOSSStatus = mp3Path.empty();
        // Also true when the message named no data file, since datPath was then never filled.
        row.datOSSStatus = datPath.empty();
        row.createTime = time;
        row.recordId = m.recordId;
        store.AddEvalLog(row);
    } catch (const tavstore::StoreError& e) {
        // A store error ends here: the backup files stay on disk, and the handler returns 0 as it
        // does after success.
        EXAM_REPORT_ONCE(kUnit, kOp,
                         "CExamProtectOSS OnEvalLog Failed : %s; the evaluation log is not kept",
                         e.message().c_str());
    }
    return 0;
}

}  // namespace examprotect

#include "examprotect/exam_protect_score.h"

#include "examprotect/companion_log.h"
#include "examprotect/companion_util.h"
#include "examprotect/mode_common.h"

namespace examprotect {

namespace {
constexpr char kUnit[] = "ExamProtectScore";
}  // namespace

CExamProtectScore::CExamProtectScore() : CExamProtect(kModeScore), detector_(this) {}

CExamProtectScore::~CExamProtectScore() {
    ShutdownTransport();
    detector_.Stop();
}

bool CExamProtectScore::Initialize() {
    CExamProtect::Initialize();
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        workDir_ = programDir();
    }
    InitDB();
    detector_.Start(programDir());
    EXAM_LOG_TEXT(kUnit, "CExamProtectScore::Initialize", "程序启动加载信息SCORE");
    return true;
}

bool CExamProtectScore::Stop() {
    CExamProtect::Stop();
    detector_.Stop();
    return true;
}

int CExamProtectScore::OnMessage(const tav::ExamMessage& message) {
    int result = 0;
    DispatchSessionMessage(*this, message, result);
    return result;
}

int CExamProtectScore::OnLogin(const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectScore::OnLogin")) return 0;
    userId_ = static_cast<int32_t>(json.GetInt("userId"));
    const std::string received = json.GetString("workDir");
    std::lock_guard<std::mutex> guard(stateLock_);
    userName_ = json.GetString("userName");
    timestamp_ = json.GetString("timestamp");
    tavAccessToken_ = json.GetString("tavAccessToken");
    loginTime_ = json.GetString("loginTime");
    if (std::optional<std::string> folder = CanonicalFolder(received)) {
        workDir_ = *folder;
    } else {
        EXAM_LOG(kUnit, "CExamProtectScore::OnLogin", "用户登录 客户端目录异常 %s, 重置为 %s",
                 LogText(received).c_str(), LogText(programDir()).c_str());
        workDir_ = programDir();
    }
    return 0;
}

int CExamProtectScore::OnLogout(const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectScore::OnLogout")) return 0;
    const int32_t received = static_cast<int32_t>(json.GetInt("userId"));
    const int32_t current = userId_.load();
    if (received != current)
        EXAM_LOG(kUnit, "CExamProtectScore::OnLogout", "退出用户(%d)与当前用户(%d)不一致", received,
                 current);
    lastUserId_ = current;
    userId_ = 0;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        userName_.clear();
        loginTime_.clear();
    }
    EXAM_LOG(kUnit, "CExamProtectScore::OnLogout", "用户退出, ID %d", received);
    return 0;
}

int CExamProtectScore::OnClientClose() {
    return ReportClientEvent(*this, detector_, ClientEvent::kClosed, kUnit, "CExamProtectScore");
}

int CExamProtectScore::OnClientCrash() {
    return ReportClientEvent(*this, detector_, ClientEvent::kCrashed, kUnit, "CExamProtectScore");
}

int CExamProtectScore::OnProcessRestart() {
    return ReportClientEvent(*this, detector_, ClientEvent::kRestarted, kUnit, "CExamProtectScore");
}

std::string CExamProtectScore::workDir() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return workDir_;
}

}  // namespace examprotect

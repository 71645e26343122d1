/*
 * Logs a pupil in from one page request and switches the runner over to that user. On_NetLogin
 * reads the typed values, lets FillRequest choose between a held token and the password, sends the
 * request and sorts the outcome into no reply, refusal, a choice of accounts or success. Success
 * alone goes on to save the user, inform the renderer and the companion and fetch the key words,
 * with the page's answer sent last. The runner holds the state these steps share, so several of
 * them depend on setters called before them.
 */
#include "tavurin/bindings/binding_netlogin.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bridge/renderer_start_info.h"
#include "tavurin/httpclient/httpclient_config.h"
#include "tavurin/httpclient/httpclient_login.h"
#include "tavurin/runner/tav_runner.h"

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ListValue;
using tav::browser::ProcessMessage;
using tav::browser::ValueType;

namespace binding_netlogin {

namespace {

constexpr char kNetLogin[] = "JsExt.NetLogin";
// Goes to the renderer as a message of its own, apart from the answer that carries the request's
// name.
constexpr char kLoginInfoMessage[] = "Process.LoginInfo";
constexpr int32_t kCompanionLoginCode = 1;

// A JSON string value: a quote gets a backslash before it and a backslash is doubled.
std::string Quoted(const std::string& text) {
    // The outer quotes are part of the result: a"b becomes "a\"b", and an empty text becomes a
    // bare pair of quotes, so the field still has a value.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The verdict reaches On_NetLogin as its wellFormed flag, which is why the handler can read the
// four values by index without checking their types again.
bool IsLoginShape(const ListValue& args) {
    return args.HasTypes(
        {ValueType::kString, ValueType::kString, ValueType::kBool, ValueType::kInt});
}

// 2 and 100 pass unchanged and any other number becomes 2, so a page that sends 0 or 7 is treated
// as if it had sent 2. FillRequest uses the value for the operator's token only.
int NormalisedLoginType(int type) { return type == 2 || type == 100 ? type : 2; }

// Pieces of no length are left out: "a@@b" gives "a" and "b", and an empty text gives an empty
// list. The loop runs while start is at most the size, and a missing separator sets end to the
// size, so the last piece is taken before start moves past the end and stops the loop.
std::vector<std::string> SplitDroppingEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The object-storage endpoint the companion uploads to; a setting, empty when not set.
std::string OssEndpoint() { return tav::Settings().oss_endpoint; }

// Takes ansiText and accounts in the system code page and converts them here, so callers must not
// pass UTF-8. A null accounts pointer leaves the third value out of the reply altogether, which is
// how a plain failure differs from an operator's answer. With the browser gone, nothing is sent.
void Answer(const BrowserPtr& browser, const FramePtr& frame, const std::string& name, bool result,
            const std::string& ansiText, const std::string* accounts) {
    if (!browser || !browser->IsValid()) return;
    auto reply = ProcessMessage::Create(name);
    ListValue& args = reply->GetArgumentList();
    args.SetBool(0, result);
    args.SetString(1, StringUtil::AnsiToUtf8(ansiText));
    if (accounts) args.SetString(2, StringUtil::AnsiToUtf8(*accounts));
    tavbinding::SendReply(browser, frame, reply);
}

enum class LoginKind { kPassword, kOperator, kArgToken };

// The password case leaves the switch for the final return, so the function has a result for every
// value it is given.
const char* KindName(LoginKind kind) {
    switch (kind) {
        case LoginKind::kOperator:
            return "operator token login";
        case LoginKind::kArgToken:
            return "handed-over token login";
        case LoginKind::kPassword:
            break;
    }
    return "password login";
}

// Fills the request by the kind of login the runner's tokens call for; the token used is
// cleared before the request goes out, whatever its outcome.
LoginKind FillRequest(httpclient_checkUserLogin& request, TavRunner& runner,
                      const std::string& userName, const std::string& password, bool rememberMe,
                      int loginType) {
    // Both tokens are copied before either is cleared, so clearing the runner's one does not touch
    // the text used here. The command line's token wins over the operator's, and the operator's
    // stays in the runner when the first is used. The typed name and password go out only when
    // both are empty; a token request sends empty texts in their place.
    const std::string argToken = runner.GetArgToken();
    const std::string zoqToken = runner.GetZoqToken();
    const uint8_t remember = rememberMe ? 1 : 0;
    if (!argToken.empty()) {
        request.setParams("", "", remember, argToken, 1, 3);
        runner.ClearArgToken();
        return LoginKind::kArgToken;
    }
    if (!zoqToken.empty()) {
        request.setParams("", "", remember, zoqToken, loginType, 3);
        runner.ClearZoqToken();
        return LoginKind::kOperator;
    }
    request.setParams(userName, password, remember, "", 0, 3);
    return LoginKind::kPassword;
}

// One line per login attempt with its outcome, so that a failed login can be traced: the kind,
// the typed user name (a token login sends none) and what came of it. Never the password or
// a token.
void LogAttempt(LoginKind kind, const std::string& userName, const std::string& outcome) {
    const std::string who =
        kind == LoginKind::kPassword ? ", user \"" + StringUtil::AnsiToUtf8(userName) + "\"" : "";
    TAV_LOG("login attempt (%s%s): %s", KindName(kind), who.c_str(), outcome.c_str());
}

std::string RefusalText(httpclient_checkUserLogin& request) {
    // A reply that is no JSON object (an error page, a proxy's answer, a cut body) was no
    // answer of the login service: it refused nothing, and has no code or message to tell.
    rapidjson::Document reply;
    // The body is parsed here only to tell whether it is a JSON object; the code and message below
    // come from the request itself.
    tavjson::Parse(reply, request.replyBody());
    if (reply.HasParseError() || !reply.IsObject())
        return "the server's reply is no JSON object (HTTP status " +
               std::to_string(request.httpStatus()) + ", " +
               std::to_string(request.replyBody().size()) + " bytes)";
    // Missing parts are spelled out, so the line reads "refused by the server (code 12, "text")"
    // or, with neither given, "refused by the server (code none, no message)".
    const std::string code = request.getCodeText();
    const std::string msg = StringUtil::AnsiToUtf8(request.getMsg());
    return "refused by the server (code " + (code.empty() ? std::string("none") : code) +
           (msg.empty() ? ", no message" : ", \"" + msg + "\"") + ")";
}

}  // namespace

// Numbers are written bare and texts go through Quoted, which adds their quotes. The caller must
// have the texts in UTF-8 already, as nothing is converted here.
std::string LoginInfoJson(const LoginTexts& l) {
    return "{\"userId\": " + std::to_string(l.userId) +
           ", \"sessionKey\": " + std::to_string(l.sessionKey) +
           ", \"tavAccessToken\": " + Quoted(l.tavAccessToken) +
           ", \"gradeName\": " + Quoted(l.gradeName) + ", \"userName\": " + Quoted(l.userName) +
           ", \"userArea\": " + Quoted(l.userArea) + ", \"userCityId\": " + Quoted(l.userCityId) +
           ", \"mm\": " + Quoted(l.moduleList) + ", \"orderType\": " + std::to_string(l.orderType) +
           ", \"userMsg\": " + Quoted(l.userMsg) + ", \"ossInfoStr\": " + Quoted(l.ossInfo) + " }";
}

// The session key travels as "timestamp" and as a quoted text, while the user id stays a bare
// number. Names are written in the code page they arrive in.
std::string CompanionLoginJson(const CompanionLogin& c) {
    return "{\"userId\": " + std::to_string(c.userId) + ", \"userName\": " + Quoted(c.userName) +
           ", \"tavAccessToken\": " + Quoted(c.tavAccessToken) +
           ", \"loginTime\": " + Quoted(c.loginTime) + ", \"accessId\": " + Quoted(c.accessId) +
           ", \"accessKey\": " + Quoted(c.accessKey) + ", \"bucketName\": " + Quoted(c.bucketName) +
           ", \"host\": " + Quoted(c.host) + ", \"workDir\": " + Quoted(c.workDir) +
           ", \"timestamp\": " + Quoted(std::to_string(c.sessionKey)) + "}";
}

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation(kNetLogin, tavbinding::RunOn::kFileThread, IsLoginShape,
                 [this](const tavbinding::Request& r, bool ok) { On_NetLogin(r, ok); });
}

void MessageRouterDelegate::On_NetLogin(const tavbinding::Request& req, bool wellFormed) {
    if (!wellFormed) return;
    TAV_DCHECK_CURRENTLY_ON(kFile);
    const BrowserPtr& browser = req.browser;
    const FramePtr& frame = req.frame;
    const ListValue& args = req.args();
    const std::string name = req.name();
    const std::string userName = tavbinding::AnsiStringAt(args, 0);
    const std::string password = tavbinding::AnsiStringAt(args, 1);
    const bool rememberMe = args.GetBool(2);
    const int loginType = NormalisedLoginType(args.GetInt(3));

    // The text for a failed network connection, in the system code page as Answer expects. It
    // stands for every failure that brings no better message.
    std::string failure = StringUtil::Utf8ToAnsi("网络连接失败");
    TavRunner& runner = this->runner();

    // Held by pointer because a refused token may lead to a second request object further down.
    auto owned = std::make_unique<httpclient_checkUserLogin>(runner.GetServerBaseUrl());
    LoginKind kind = FillRequest(*owned, runner, userName, password, rememberMe, loginType);

    // Checked before anything is sent. Setting the type to -1 takes the 2 away, so the same
    // leftover value does not refuse the next attempt.
    if (runner.GetCurUserType() == 2) {
        runner.SetCurUserType(-1);
        LogAttempt(kind, userName, "refused before sending: a teacher account");
        failure = StringUtil::Utf8ToAnsi("暂不支持教师登录");
        return Answer(browser, frame, name, false, failure, nullptr);
    }
    if (runner.GetServerBaseUrl().empty()) {
        // The page hears what it hears for a server that does not answer; the log tells a
        // support person that nothing was sent, and why.
        runner.SetCurUserType(-1);
        LogAttempt(kind, userName,
                   "not sent: no API server is configured (server_base_url in settings.ini, or "
                   "TAV_SERVER_BASE_URL)");
        return Answer(browser, frame, name, false, failure, nullptr);
    }
    // False means that no reply came at all; a reply that refuses the login returns true here and
    // shows up in isSuccess. Only the second kind can lead to another try, since without a reply
    // the server has refused nothing.
    bool replied = owned->doRequest();
    if (kind == LoginKind::kArgToken && replied && !owned->isSuccess() && !userName.empty()) {
        // The handed-over token was refused (it is already dropped) while the pupil typed a
        // name: the same click goes on as the password login the pupil asked for.
        LogAttempt(kind, userName, RefusalText(*owned) + "; the typed name and password follow");
        // A new object carries nothing over from the refused request. The used token is already
        // cleared, so FillRequest moves on to the next source the runner offers, and kind is set
        // again so that later log lines name the login really tried.
        owned = std::make_unique<httpclient_checkUserLogin>(runner.GetServerBaseUrl());
        kind = FillRequest(*owned, runner, userName, password, rememberMe, loginType);
        replied = owned->doRequest();
    }
    // Bound only now, because the retry may have replaced the object; a reference taken earlier
    // would be left dangling.
    httpclient_checkUserLogin& request = *owned;
    if (!replied) {
        runner.SetCurUserType(-1);
        LogAttempt(kind, userName, "no reply from the server (network failure)");
        return Answer(browser, frame, name, false, failure, nullptr);
    }
    if (!request.isSuccess()) {
        LogAttempt(kind, userName, RefusalText(request));
        // The server's message replaces the network text only when there is one, so the page is
        // not left with an empty failure.
        const std::string msg = request.getMsg();
        if (!msg.empty()) failure = msg;
        return Answer(browser, frame, name, false, failure, nullptr);
    }
    // Applied before the operator's branch, so a login that ends in a choice of accounts has set
    // the session as well.
    runner.ApplyLoginSession(request.session());

    const std::string ossText = request.getOssInfo();
    if (!ossText.empty()) {
        // Three pieces are taken with an empty fourth value; with any other count than three or
        // four, the runner's storage values stay as they are.
        const auto pieces = SplitDroppingEmpty(ossText, '@');
        if (pieces.size() == 3 || pieces.size() == 4)
            runner.SetOssInfo(pieces[0], pieces[1], pieces[2], pieces.size() == 4 ? pieces[3] : "");
    }

    if (request.getUserType() == 2) {
        // The operator's page lets the pupil pick one of the accounts and logs in with it.
        std::string accounts = runner.GetMultiAccountList();
        if (accounts.empty()) {
            // With no list in the runner, the single account of the reply is sent as name, "@" and
            // password. A list that is there is used once and then emptied.
            accounts = request.getUserName() + "@" + request.getPwd();
        } else {
            runner.SetMultiAccountList("");
        }
        LogAttempt(kind, userName, "answered with the operator's accounts to choose from");
        return Answer(browser, frame, name, false, "", &accounts);
    }

    const std::vector<std::string> modules = request.getModuleList();
    // Set before the evaluation engine starts, because InitLocalEvalEngine is handed the runner
    // and can read this user's values from it.
    runner.SetUserModules(modules);
    runner.SetCurUserOrderType(request.getOrderType());
    runner.SetCurUserMsg(StringUtil::Utf8ToAnsi(request.getUserMsg()));

    if (binding_audio::InitLocalEvalEngine(runner)) binding_audio::LimitUseMemory();

    // The modules are taken out of the runner while the user is switched and put back from the
    // local copy once the name, class and area are set.
    runner.ClearUserModules();
    const std::string accessToken = runner.GetTavAccessToken();
    const int64_t sessionKey = request.getSessionKey();
    const int userId = static_cast<int>(request.getUserId());
    request.saveUser();

    // The database is closed and the new session key and user id are set before the user counts as
    // logged in. The points come after that, so they are awarded with the new user's state in
    // place.
    runner.CloseUserDatabase(userId);
    runner.SetResultListChanged(0);
    runner.SetSessionKey(sessionKey);
    runner.SetLastLoginUserId(userId);
    runner.SetUserLoggedIn(true);
    runner.AwardLoginPoints();

    runner.SetCurUserGradeName(request.getGradeName());
    runner.SetCurUserName(request.getUserName());
    runner.SetCurUserClassName(request.getClassName());
    runner.SetCurUserArea(request.getArea());
    runner.SetCurUserCityId(request.getCityId());
    runner.SetUserModules(modules);

    // Grade, name, area and city come in the system code page and are converted; the user message
    // is already UTF-8 and goes in as it is, though the runner was given a converted copy above.
    LoginTexts info;
    info.userId = userId;
    info.sessionKey = sessionKey;
    info.tavAccessToken = accessToken;
    info.gradeName = StringUtil::AnsiToUtf8(request.getGradeName());
    info.userName = StringUtil::AnsiToUtf8(request.getUserName());
    info.userArea = StringUtil::AnsiToUtf8(request.getArea());
    info.userCityId = StringUtil::AnsiToUtf8(request.getCityId());
    info.moduleList = request.getModuleListText();
    info.orderType = request.getOrderType();
    info.userMsg = request.getUserMsg();
    info.ossInfo = ossText;
    if (browser && browser->IsValid()) {
        auto loginInfo = ProcessMessage::Create(kLoginInfoMessage);
        // Built once, so the renderer running now and one started later read the same text.
        const std::string loginJson = LoginInfoJson(info);
        loginInfo->GetArgumentList().SetString(0, loginJson);
        // A renderer started again later gets the same login.
        tav::bridge::RememberRendererLoginInfo(loginJson);
        tavbinding::SendReply(browser, frame, loginInfo);
    }

    const OssInfo oss = runner.GetOssInfo();
    CompanionLogin companion;
    companion.userId = userId;
    companion.userName = request.getUserName();
    companion.tavAccessToken = accessToken;
    companion.loginTime = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    companion.accessId = oss.accessId;
    companion.accessKey = oss.accessKey;
    companion.bucketName = oss.bucketName;
    companion.host = OssEndpoint();
    // At most the first 259 bytes are passed on; a shorter path, even an empty one, goes through
    // whole.
    companion.workDir = runner.GetAppDir().substr(0, 259);
    companion.sessionKey = sessionKey;
    runner.SendExamMessage(kCompanionLoginCode, CompanionLoginJson(companion));

    httpclient_getKeyWord keyWords(runner.GetWebBaseUrl());
    keyWords.setUserId(userId);
    // Each step runs only if the one before it succeeded, and a failure leaves the key words alone
    // without failing the login. The page's answer waits for this request to end.
    if (keyWords.doRequest() && keyWords.isDataResultTrue() && keyWords.getKeyWords())
        runner.ApplyKeyWordList(keyWords.keyWords());

    LogAttempt(kind, userName, "success, user id " + std::to_string(userId));
    Answer(browser, frame, name, true, "", nullptr);
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_netlogin

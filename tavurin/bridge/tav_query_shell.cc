// Account and shell requests that talk to the servers or hand the page its signed access
// parameters: network check, remembered logins, user profile, study time, server clock.
#include <ctime>
#include <string>

#include "common/des_cipher.h"
#include "common/device_code.h"
#include "common/string_util.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/httpclient/httpclient_notice.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// Minutes to add to local time to get UTC (negative east of Greenwich), as the system's
// time-zone bias is defined.
long TimeZoneBiasMinutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return -local.tm_gmtoff / 60;
}

std::string AccessParameters(TavRunner& runner) {
    const std::string time = runner.GetCurTimeString();
    const std::string token = runner.GetTavAccessToken();
    const std::string uuid = runner.GetLoginUuid();
    const std::string version = runner.GetClientVersion();
    const std::string machineId = DeviceCode::GetMachineId();
    const std::string sign =
        DesCipher::EncryptToHex(token + "@" + "3" + "@" + version + "@" + time + "@" + uuid);
    // Every value is escaped, so none can add parameters of its own to the page's request.
    auto esc = [](const std::string& text) { return StringUtil::UrlEscapeComponent(text); };
    return "&userId=" + std::to_string(runner.GetCurUserId()) + "&tavAccessToken=" + esc(token) +
           "&machineId=" + esc(machineId) + "&terminalType=3&terminalVersion=" + esc(version) +
           "&timestamp=" + esc(time) + "&uuid=" + esc(uuid) + "&sign=" + esc(sign);
}

}  // namespace

void AddShellQueries(QueryOperationTable& table) {
    table["Check.NetOnline"] =
        WithRunnerOffTheUiThread([](const QueryCall& call, TavRunner& runner) {
            httpclient_ping ping(runner.GetWebBaseUrl());
            const bool online = ping.doRequest() && ping.verifyReply();
            if (online) runner.SetServerTime(ping.serverTime());
            call.Success(std::string("{\"result\": ") + JsonBool(online) + "}");
        });
    table["Login.GetLoginInfo"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        call.Success(ToUtf8(runner.GetLoginInfo()));
    });
    table["Version.CheckUpdateWithoutUi"] =
        WithRunner([](const QueryCall& call, TavRunner& runner) {
            runner.CheckUpdateWithoutUi();
            call.Success("");
        });
    table["User.RecordStudyingTime"] =
        WithRunnerOffTheUiThread([](const QueryCall& call, TavRunner& runner) {
            // The record goes on unparsed; the server's answer does not matter to the page.
            httpclient_addStudyLog log(runner.GetServerBaseUrl());
            log.setParams(runner.GetTavAccessToken(), ToAnsi(call.parameters));
            log.doRequest();
            call.Success("");
        });
    table["User.GetCurUserInfo"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        call.Success(ToUtf8(runner.GetCurUserInfo()));
    });
    table["User.PasswordChange"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        runner.UserPasswordChange();
        call.Success("");
    });
    table["Eval.GetTavAccessTokenAndOther"] =
        WithRunner([](const QueryCall& call, TavRunner& runner) {
            call.Success(ToUtf8(AccessParameters(runner)));
        });
    table["Server.GetServerTimestamp"] =
        WithRunnerOffTheUiThread([](const QueryCall& call, TavRunner& runner) {
            httpclient_getServerInfo info(runner.GetServerBaseUrl());
            if (!info.doRequest() || !info.isSuccess()) {
                call.Failure("请求校验服务端时间失败");
                return;
            }
            const std::string serverTime = ToUtf8(info.getServerTime());
            const long bias = TimeZoneBiasMinutes();
            call.Success("{\"serverTimestamp\":" + JsonNumberText(serverTime) +
                         ",\"zone\":" + DefaultDouble(static_cast<double>(bias) / -60.0) +
                         ",\"Bias\":" + std::to_string(bias) + "}");
        });
}

}  // namespace tav::bridge

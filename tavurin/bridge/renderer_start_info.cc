#include "tavurin/bridge/renderer_start_info.h"

#include <mutex>

#include "common/string_util.h"
#include "tavurin/bridge/tav_renderer_delegate.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

std::mutex& LoginMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& LoginText() {
    static std::string text;
    return text;
}

}  // namespace

void RememberRendererLoginInfo(const std::string& json) {
    std::lock_guard<std::mutex> lock(LoginMutex());
    LoginText() = json;
}

std::string RememberedRendererLoginInfo() {
    std::lock_guard<std::mutex> lock(LoginMutex());
    return LoginText();
}

tav::browser::ListValue MakeRendererStartInfo(const TavRunner& runner) {
    tav::browser::ListValue info;
    info.SetString(0, StringUtil::AnsiToUtf8(runner.GetArgToken()));
    info.SetString(1, runner.IsUserLoggedIn() ? RememberedRendererLoginInfo() : std::string());
    return info;
}

void ApplyRendererStartInfo(const tav::browser::ListValue& info, TavRunner& runner) {
    using tav::browser::ValueType;
    if (info.GetSize() > 0 && info.GetType(0) == ValueType::kString)
        runner.SetArgToken(StringUtil::Utf8ToAnsi(info.GetString(0)));
    if (info.GetSize() > 1 && info.GetType(1) == ValueType::kString && !info.GetString(1).empty())
        TavRendererDelegate::ApplyLoginInfo(runner, info.GetString(1));
}

}  // namespace tav::bridge

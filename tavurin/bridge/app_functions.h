#pragma once
// The script functions of `app`: one table entry per function gives its name, the parameters
// of its script wrapper with their kinds, the process that serves it, what it does with the
// page's callbacks, and its body. Everything else is made from the table when it is first
// used: the extension's declarations (AppExtensionFunctions, app_extension.h) with what the
// page script keeps for the callbacks (ScriptFunctionDecl::callback), the count and kind
// checks of AppExtensionHandler, and the calls carried to the browser process
// (app_browser_calls.h). Adding a function is one entry, in the area file of its place in the
// extension's source order. Renderer thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/render_process.h"
#include "platform/browser/script_value.h"
#include "tavurin/bridge/message_callback_registry.h"

class TavRunner;

namespace tav::bridge {

// One call of an `app` function whose count and kinds have been checked.
struct AppCall {
    const tav::browser::ScriptValueList& args;
    tav::browser::ScriptValuePtr& retval;
    std::shared_ptr<MessageCallbackRegistry> registry;  // may be null
    TavRunner& runner;  // the service object of the process that runs the call

    // Argument readers (the kinds were checked before).
    std::string Utf8(std::size_t i) const { return args[i]->GetString(); }
    std::string Ansi(std::size_t i) const;  // the string in the system code page
    int32_t Int(std::size_t i) const { return args[i]->GetInt(); }
    double Number(std::size_t i) const { return args[i]->GetDouble(); }
    bool Bool(std::size_t i) const { return args[i]->GetBool(); }

    // Result setters.
    void ReturnBool(bool value) const;
    void ReturnInt(int32_t value) const;
    void ReturnUtf8(const std::string& utf8) const;
    void ReturnAnsi(const std::string& ansi) const;  // converted from the system code page
};

// Argument kinds, one character per argument:
//   'i' 32-bit integer, 'n' number, 'b' boolean, 's' string (read as UTF-8),
//   'a' string (read in the system code page), 'f' function, 'F' function or null,
//   '.' not checked.
inline constexpr char kAppArgumentKinds[] = "inbsafF.";

// The parameters of a function's script wrapper, in order, each "name:kind" (a kind above),
// separated by single spaces: "unitType:i unitId:i callback:F", "" for none. A text of another
// form does not compile.
class AppParams {
  public:
    consteval AppParams(const char* text) : text_(text) {  // NOLINT: written as a text
        if (!Valid(text)) throw "app function parameters are \"name:kind\" separated by spaces";
    }
    const char* text() const { return text_; }

  private:
    static constexpr bool IsNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    static constexpr bool IsKind(char c) {
        for (const char* k = kAppArgumentKinds; *k != '\0'; ++k)
            if (*k == c) return true;
        return false;
    }
    static constexpr bool Valid(const char* t) {
        if (*t == '\0') return true;
        for (;;) {
            if (!IsNameChar(*t)) return false;
            while (IsNameChar(*t)) ++t;
            if (*t++ != ':' || !IsKind(*t++)) return false;
            if (*t == '\0') return true;
            if (*t++ != ' ') return false;
        }
    }

    const char* text_;
};

// Where a function's work is done: in the renderer, or in the browser process, which alone
// holds the databases (system and per-user), the upload queue built from them, the session,
// the network and update state and the local engine. A renderer that runs in a process of its
// own carries the calls of the browser's functions there (app_browser_calls.h).
enum class AppProcess { kRenderer, kBrowser };

struct AppFunction {
    static constexpr int kAnyCount = -1;
    // False: the call could not be carried out (the script then gets the exception).
    bool (*run)(const AppCall& call) = nullptr;
    AppProcess process = AppProcess::kRenderer;
    // For a function of the browser process: what the renderer's own service object still has
    // to do once the browser has run it (null: nothing).
    void (*afterBrowser)(TavRunner& runner) = nullptr;
    // What the function does with the page's callbacks, and the name of the parameter that
    // role is about (ScriptCallbackRole, render_process.h).
    tav::browser::ScriptCallbackRole callback = tav::browser::ScriptCallbackRole::kNone;
    const char* callbackParam = "";
    // Made from the entry's parameters: the exact argument count (kAnyCount, set by AnyCount:
    // no count test) and the kinds checked for the arguments present, in order.
    int count = 0;
    std::string kinds{};
};

// One function of `app`.
struct AppFunctionEntry {
    const char* name;
    AppParams params;
    AppFunction fn;
};
using AppFunctionList = std::vector<AppFunctionEntry>;

// `fn` as a function of the browser process.
inline AppFunction InBrowser(AppFunction fn, void (*afterBrowser)(TavRunner&) = nullptr) {
    fn.process = AppProcess::kBrowser;
    fn.afterBrowser = afterBrowser;
    return fn;
}
// `fn` without a count test: the kinds are checked for the arguments present.
inline AppFunction AnyCount(AppFunction fn) {
    fn.count = AppFunction::kAnyCount;
    return fn;
}
// `fn` with a role for the page's callbacks, about the parameter named `param`.
inline AppFunction WithCallback(tav::browser::ScriptCallbackRole role, const char* param,
                                AppFunction fn) {
    fn.callback = role;
    fn.callbackParam = param;
    return fn;
}

// The members of `app` in the extension's source order, area by area (each area file holds one
// stretch of that order).
// Messaging, login state, user, client, window, counters (app_functions_user.cc).
AppFunctionList AppUserFunctions();
// Unit information, books, scores, points, tasks (app_functions_study.cc).
AppFunctionList AppStudyFunctions();
// Upload queue, unit packages, uploads, microphone and recording (app_functions_media.cc).
AppFunctionList AppMediaFunctions();
// Playlists, dubbing, tokens, inner templates, Base64, word libraries
// (app_functions_library.cc).
AppFunctionList AppLibraryFunctions();
// Evaluation scores, tips, exam answers, tests, notices, activities (app_functions_exams.cc).
AppFunctionList AppExamFunctions();

// Functions a program adds to `app` beside the product's, after them in source order (a test
// program's own): only before the table is first used; false afterwards, and nothing is added.
// An entry whose name the product's table has already is left out.
bool AddAppFunctions(AppFunctionList entries);

// The functions by name, made from the table.
using AppFunctionMap = std::map<std::string, AppFunction>;
const AppFunctionMap& AppFunctionTable();

// Checks an argument against its kind character.
bool ArgumentHasKind(const tav::browser::ScriptValuePtr& value, char kind);
// The function's count test and the kind checks of the arguments present.
bool AppArgumentsFit(const AppFunction& fn, const tav::browser::ScriptValueList& args);

// Base64 with the standard alphabet and "=" padding, no line breaks; the decoder stops at the
// first character outside the alphabet. Both results end at their first zero byte.
std::string Base64Encode(const std::string& bytes);
std::string Base64Decode(const std::string& text);

}  // namespace tav::bridge

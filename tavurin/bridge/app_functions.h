#pragma once
// The native functions of `app` behind AppExtensionHandler: one table entry per implemented
// name with its argument count and kinds. Renderer thread.
#include <map>
#include <memory>
#include <string>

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
//
// Where a function's work is done: in the renderer, or in the browser process, which alone
// holds the databases (system and per-user), the upload queue built from them, the session,
// the network and update state and the local engine. A renderer that runs in a process of its
// own carries the calls of the browser's functions there (app_browser_calls.h).
enum class AppProcess { kRenderer, kBrowser };

struct AppFunction {
    static constexpr int kAnyCount = -1;
    int count = 0;           // exact argument count, or kAnyCount for no count test
    const char* kinds = "";  // checked for the arguments present, in order
    // False: the call could not be carried out (the script then gets the exception).
    bool (*run)(const AppCall& call) = nullptr;
    AppProcess process = AppProcess::kRenderer;
    // For a function of the browser process: what the renderer's own service object still has
    // to do once the browser has run it (null: nothing).
    void (*afterBrowser)(TavRunner& runner) = nullptr;
};

// `fn` as a function of the browser process.
inline AppFunction InBrowser(AppFunction fn, void (*afterBrowser)(TavRunner&) = nullptr) {
    fn.process = AppProcess::kBrowser;
    fn.afterBrowser = afterBrowser;
    return fn;
}

using AppFunctionMap = std::map<std::string, AppFunction>;

const AppFunctionMap& AppFunctionTable();

// The areas of the table, each in its own file.
// Login state, user, client, tips, notices (app_functions_user.cc).
void AddUserFunctions(AppFunctionMap& table);
// Books, scores, tasks, exams and activities (app_functions_study.cc).
void AddStudyFunctions(AppFunctionMap& table);
// Upload queue, unit packages, uploads, recording and microphone (app_functions_media.cc).
void AddMediaFunctions(AppFunctionMap& table);
// Playlists, dubbing, inner templates and word libraries (app_functions_library.cc).
void AddLibraryFunctions(AppFunctionMap& table);

// Checks an argument against its kind character.
bool ArgumentHasKind(const tav::browser::ScriptValuePtr& value, char kind);
// The function's count test and the kind checks of the arguments present.
bool AppArgumentsFit(const AppFunction& fn, const tav::browser::ScriptValueList& args);

// Base64 with the standard alphabet and "=" padding, no line breaks; the decoder stops at the
// first character outside the alphabet. Both results end at their first zero byte.
std::string Base64Encode(const std::string& bytes);
std::string Base64Decode(const std::string& text);

}  // namespace tav::bridge

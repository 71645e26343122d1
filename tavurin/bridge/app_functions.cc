// What is made from the table of `app` functions: the functions by name with their count and
// kind checks, the extension's declarations, and the readers and setters of a call.
#include "tavurin/bridge/app_functions.h"

#include <apr_base64.h>

#include <mutex>
#include <vector>

#include "common/string_util.h"
#include "tavurin/bridge/app_extension.h"
#include "tavurin/bridge/app_function_kit.h"

using tav::browser::ScriptContext;
using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValue;
using tav::browser::ScriptValueList;
using tav::browser::ScriptValuePtr;

namespace tav::bridge {

std::string AppCall::Ansi(std::size_t i) const {
    return StringUtil::Utf8ToAnsi(args[i]->GetString());
}
void AppCall::ReturnBool(bool value) const { retval = ScriptValue::CreateBool(value); }
void AppCall::ReturnInt(int32_t value) const { retval = ScriptValue::CreateInt(value); }
void AppCall::ReturnUtf8(const std::string& utf8) const {
    retval = ScriptValue::CreateString(utf8);
}
void AppCall::ReturnAnsi(const std::string& ansi) const {
    retval = ScriptValue::CreateString(StringUtil::AnsiToUtf8(ansi));
}

// A null pointer fits no kind, not even '.', and an unknown kind character fits no value.
bool ArgumentHasKind(const ScriptValuePtr& value, char kind) {
    if (!value) return false;
    switch (kind) {
        case 'i':
            return value->IsInt();
        case 'n':
            return value->IsNumber();
        case 'b':
            return value->IsBool();
        case 's':
        case 'a':
            return value->IsString();
        case 'f':
            return value->IsFunction();
        case 'F':
            return value->IsNull() || value->IsFunction();
        case '.':
            return true;
        default:
            return false;
    }
}

bool AppArgumentsFit(const AppFunction& fn, const ScriptValueList& args) {
    bool ok =
        fn.count == AppFunction::kAnyCount || args.size() == static_cast<std::size_t>(fn.count);
    // Stops at the shorter of kinds and arguments. With kAnyCount and kinds "is", one argument is
    // tested as 'i' only, and a third argument is not tested at all; with a count of 2, both calls
    // already fail the count test.
    for (std::size_t i = 0; ok && i < fn.kinds.size() && i < args.size(); ++i)
        ok = ArgumentHasKind(args[i], fn.kinds[i]);
    return ok;
}

std::string Base64Encode(const std::string& bytes) {
    // The library's length includes the terminating zero: 3 bytes need 4 characters and the zero,
    // so 5, and the buffer gets 6.
    std::vector<char> buffer(
        static_cast<std::size_t>(apr_base64_encode_len(static_cast<int>(bytes.size()))) + 1, '\0');
    apr_base64_encode_binary(buffer.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size()));
    return std::string(buffer.data());
}

std::string Base64Decode(const std::string& text) {
    // The decoder reads up to the terminating zero, so the text is cut at an embedded one.
    const std::string input(text.c_str());
    // Zero-filled and one byte longer than the library asks for, so building the string from the
    // pointer finds an end.
    std::vector<char> buffer(static_cast<std::size_t>(apr_base64_decode_len(input.c_str())) + 1,
                             '\0');
    apr_base64_decode(buffer.data(), input.c_str());
    return std::string(buffer.data());
}

// The context is written out even when it is null, so callers must test it as well as the returned
// browser.
tav::browser::BrowserPtr CurrentBrowser(ScriptContextPtr* context_out) {
    ScriptContextPtr context = ScriptContext::GetCurrent();
    if (context_out) *context_out = context;
    return context ? context->GetBrowser() : nullptr;
}

namespace {

// What a program adds before the table is made (AddAppFunctions), and whether it is made.
struct Additions {
    // Guards entries and made together; neither may be touched without it.
    std::mutex mutex;
    AppFunctionList entries;
    bool made = false;
};
Additions& TheAdditions() {
    // Created on first use, so additions can be made during static initialisation without
    // depending on file order.
    static Additions additions;
    return additions;
}

// The views of the table, made once from its entries.
struct Views {
    AppFunctionMap functions;
    std::vector<tav::browser::ScriptFunctionDecl> declarations;
};

// "name:kind ..." as the wrapper's parameter names and the kinds, in order.
void ReadParams(const char* text, std::vector<std::string>& names, std::string& kinds) {
    std::string name;
    for (const char* t = text; *t != '\0'; ++t) {
        // "unitType:i callback:F" gives the names unitType and callback and the kinds "iF". The
        // increment consumes the kind character, which would otherwise start the next name. It
        // cannot step past the end, because AppParams compiles only texts with a kind after each
        // colon.
        if (*t == ':') {
            names.push_back(name);
            name.clear();
            kinds.push_back(*++t);
        } else if (*t != ' ') {
            name.push_back(*t);
        }
    }
}

void AddToViews(const AppFunctionEntry& entry, Views& views) {
    // The first entry of a name is the function (a program's own cannot replace one).
    if (views.functions.count(entry.name)) return;
    tav::browser::ScriptFunctionDecl decl;
    decl.name = entry.name;
    AppFunction fn = entry.fn;
    fn.kinds.clear();
    ReadParams(entry.params.text(), decl.params, fn.kinds);
    // The count comes from the parameter text, so two parameters demand exactly two arguments;
    // kAnyCount set by the entry is kept.
    if (fn.count != AppFunction::kAnyCount) fn.count = static_cast<int>(decl.params.size());
    decl.callback = fn.callback;
    // Parameter names are never empty, so the default callbackParam "" matches none and
    // callback_param keeps its initial value.
    for (std::size_t i = 0; i < decl.params.size(); ++i)
        if (decl.params[i] == fn.callbackParam) decl.callback_param = static_cast<int>(i);
    // Both views are filled behind the same duplicate test, so they hold the same functions: the
    // map sorted by name, the declarations in source order.
    views.functions.emplace(entry.name, std::move(fn));
    views.declarations.push_back(std::move(decl));
}

Views MakeViews() {
    Additions& additions = TheAdditions();
    AppFunctionList added;
    {
        // Setting made and taking the entries under one lock means an addition either gets into
        // the table or is refused, never lost in between.
        std::lock_guard<std::mutex> lock(additions.mutex);
        additions.made = true;
        added = std::move(additions.entries);
    }
    Views views;
    // The order of the areas is the order of the declarations. Added entries follow, so on a name
    // clash the product's function is already present and wins.
    for (AppFunctionList (*area)() : {AppUserFunctions, AppStudyFunctions, AppMediaFunctions,
                                      AppLibraryFunctions, AppExamFunctions})
        for (const AppFunctionEntry& entry : area()) AddToViews(entry, views);
    for (const AppFunctionEntry& entry : added) AddToViews(entry, views);
    return views;
}

const Views& TheViews() {
    // Initialised once even if threads race for it, which MakeViews needs because it moves the
    // added entries out. The references handed out stay valid as the table never changes
    // afterwards.
    static const Views views = MakeViews();
    return views;
}

}  // namespace

bool AddAppFunctions(AppFunctionList entries) {
    Additions& additions = TheAdditions();
    std::lock_guard<std::mutex> lock(additions.mutex);
    if (additions.made) return false;
    // A name that clashes is not reported here: the result is still true, and AddToViews drops the
    // entry later.
    for (AppFunctionEntry& entry : entries) additions.entries.push_back(std::move(entry));
    return true;
}

const AppFunctionMap& AppFunctionTable() { return TheViews().functions; }

}  // namespace tav::bridge

// Reads the same views as AppFunctionTable, so whichever is called first makes the table and ends
// the time for additions.
const std::vector<tav::browser::ScriptFunctionDecl>& AppExtensionFunctions() {
    return tav::bridge::TheViews().declarations;
}

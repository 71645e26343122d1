// The extension "v8/app": the members of the script object `app` are those of the table of
// `app` functions (app_functions.h), which also makes their declarations (AppExtensionFunctions).
#include "tavurin/bridge/app_extension.h"
#include "tavurin/bridge/web_app_origin.h"

tav::browser::ScriptExtension MakeAppExtension(std::shared_ptr<AppExtensionHandler> handler) {
    tav::browser::ScriptExtension extension;
    extension.name = "v8/app";
    extension.object_name = "app";
    extension.functions = AppExtensionFunctions();
    extension.handler = std::move(handler);
    // Only the front end's own documents get native functions.
    extension.allowed_url_prefixes = tav::bridge::WebAppUrlPrefixes();
    return extension;
}

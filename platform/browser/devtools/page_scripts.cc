#include "platform/browser/devtools/page_scripts.h"

namespace tav::browser::devtools {

std::string ScriptCall(std::string_view function_source,
                       const std::vector<std::string>& json_arguments) {
    // The line break ends a comment the source may close with.
    std::string text = "(";
    text.append(function_source);
    text += "\n)(";
    for (std::size_t i = 0; i < json_arguments.size(); ++i) {
        if (i > 0) text += ",";
        text += json_arguments[i];
    }
    text += ");";
    return text;
}

}  // namespace tav::browser::devtools

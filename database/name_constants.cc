#include "database/name_constants.h"

namespace tavnames {

bool MatchesOperation(std::string_view message, std::string_view operation, bool prefixForm) {
    if (message == operation) return true;
    // The "#" keeps operations whose names begin alike apart: "JsExt.SpeechEvalPlus#1" does
    // not begin with "JsExt.SpeechEval#".
    return prefixForm && message.size() > operation.size() &&
           message.substr(0, operation.size()) == operation && message[operation.size()] == '#';
}

int MatchOperation(std::string_view message, std::span<const char* const> operations,
                   bool prefixForm) {
    for (size_t i = 0; i < operations.size(); ++i)
        if (MatchesOperation(message, operations[i], prefixForm)) return static_cast<int>(i);
    return -1;
}

}  // namespace tavnames

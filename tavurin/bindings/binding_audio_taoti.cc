// binding_audio: question-bank answers scored by the cloud engine.
#include "common/string_util.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_audio {

using tavbinding::Request;

void MessageRouterDelegate::On_TaotiSpeechEvalPlus(const Request& request, bool wellFormed) {
    (void)wellFormed;
    auto reply = request.NewReply();
    auto& args = reply->GetArgumentList();
    args.SetString(0, "0");
    args.SetString(1, "");
    args.SetString(2, "");
    request.Reply(reply);
}

}  // namespace binding_audio

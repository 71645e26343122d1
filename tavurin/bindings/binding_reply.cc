/*
 * Checks the values of a request, reads them and sends the reply. HasShape has to pass first,
 * because NumberAt and AnsiStringAt test neither the length of the list nor whether the value can
 * be read as asked. Text is UTF-8 inside messages and in the system code page outside them, so
 * AnsiStringAt and StringReply convert in opposite directions.
 */
#include "tavurin/bindings/binding_reply.h"

#include "common/string_util.h"
#include "tavurin/bridge/tav_message_router.h"

namespace tavbinding {

using tav::browser::ListValue;
using tav::browser::ValueType;

// The vector is built explicitly: handing on the initializer list as it is would pick this
// overload again and recurse without end.
bool HasShape(const ListValue& args, std::initializer_list<Arg> shape) {
    return HasShape(args, std::vector<Arg>(shape));
}

bool HasShape(const ListValue& args, const std::vector<Arg>& shape) {
    // Comparing the sizes first keeps GetType inside the list below, and refuses surplus values as
    // well as missing ones.
    if (args.GetSize() != shape.size()) return false;
    std::size_t i = 0;
    for (Arg kind : shape) {
        const ValueType type = args.GetType(i++);
        switch (kind) {
            case Arg::kString:
                if (type != ValueType::kString) return false;
                break;
            case Arg::kInt:
                if (type != ValueType::kInt) return false;
                break;
            case Arg::kDouble:
                if (type != ValueType::kDouble) return false;
                break;
            case Arg::kNumber:
                if (type != ValueType::kInt && type != ValueType::kDouble) return false;
                break;
            case Arg::kBool:
                if (type != ValueType::kBool) return false;
                break;
        }
    }
    return true;
}

double NumberAt(const ListValue& args, std::size_t index) {
    return args.GetType(index) == ValueType::kInt ? static_cast<double>(args.GetInt(index))
                                                  : args.GetDouble(index);
}

std::string AnsiStringAt(const ListValue& args, std::size_t index) {
    return StringUtil::Utf8ToAnsi(args.GetString(index));
}

tav::browser::ProcessMessagePtr StringReply(const std::string& name, const std::string& ansiText) {
    auto reply = tav::browser::ProcessMessage::Create(name);
    reply->GetArgumentList().SetString(0, StringUtil::AnsiToUtf8(ansiText));
    return reply;
}

namespace {

// The name is taken over unchanged, with any "#" and id it carries, so the failure is matched like
// the reply it replaces.
tav::browser::ProcessMessagePtr UndeliveredReply(const std::string& name) {
    auto reply = tav::browser::ProcessMessage::Create(name);
    ListValue& args = reply->GetArgumentList();
    // As the page hears of a message that could not be sent: a recording handed over says
    // that nothing was saved (the empty name), any other message "消息无法送达".
    if (::MessageNameMatches(name, "JsExt.SaveAudio") ||
        ::MessageNameMatches(name, "JsExt.StSaveAudio")) {
        args.SetString(0, "");
    } else {
        args.SetBool(0, false);
        args.SetString(1,
                       "\xE6\xB6\x88\xE6\x81\xAF\xE6\x97\xA0\xE6\xB3\x95\xE9\x80\x81\xE8\xBE\xBE");
    }
    return reply;
}

}  // namespace

void SendReply(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
               const tav::browser::ProcessMessagePtr& reply) {
    if (!reply) return;
    tav::browser::FramePtr to = frame && frame->IsValid() ? frame : nullptr;
    if (!to) {
        // A valid frame is enough on its own; the browser is needed only for the fallback to its
        // main frame.
        if (!browser || !browser->IsValid()) return;
        to = browser->GetMainFrame();
    }
    // A successful send ends here. After a refused one the short failure message is tried once and
    // its result is ignored, so a second refusal is not repeated.
    if (!to || to->SendProcessMessage(tav::browser::ProcessId::kRenderer, reply)) return;
    // Too large to reach the page: the callback hears the failure in its place.
    to->SendProcessMessage(tav::browser::ProcessId::kRenderer, UndeliveredReply(reply->GetName()));
}

}  // namespace tavbinding

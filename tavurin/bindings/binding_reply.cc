#include "tavurin/bindings/binding_reply.h"

#include "common/string_util.h"

namespace tavbinding {

using tav::browser::ListValue;
using tav::browser::ValueType;

bool HasShape(const ListValue& args, std::initializer_list<Arg> shape) {
    return HasShape(args, std::vector<Arg>(shape));
}

bool HasShape(const ListValue& args, const std::vector<Arg>& shape) {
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

void SendReply(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
               const tav::browser::ProcessMessagePtr& reply) {
    if (!reply) return;
    if (frame && frame->IsValid()) {
        frame->SendProcessMessage(tav::browser::ProcessId::kRenderer, reply);
        return;
    }
    if (!browser || !browser->IsValid()) return;
    if (auto main = browser->GetMainFrame())
        main->SendProcessMessage(tav::browser::ProcessId::kRenderer, reply);
}

}  // namespace tavbinding

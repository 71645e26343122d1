// binding_sendexammessage: "JsExt.SendExamMessage" (code, JSON text) hands one message of the
// page to the exam-protection companion's object-storage process, at once, over the companion's
// message window (a peer-checked local socket). Only the codes a page may send (not the
// client's own login, logout and evaluation-log messages) with a text that is one JSON object
// within the record bound are passed on. Answer: [true] when the companion took the record.
// A request of another shape gets no answer.
#include <chrono>

#include "common/app_paths.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/bridge/session_end.h"

namespace binding_sendexammessage {

namespace {

constexpr char kSendExamMessage[] = "JsExt.SendExamMessage";
constexpr char kCompanionWindowClass[] = "TAVEXAMPROTECTEDU";
constexpr char kCompanionOssWindowTitle[] = "TavExamProtectEdu-OSS";
constexpr std::chrono::milliseconds kSendTimeout{5000};

using tavbinding::Arg;
using tavbinding::Request;

bool Deliver(int32_t code, const std::string& text) {
    // A longer text would have to be cut inside its JSON text: refused whole.
    if (text.size() + 1 > tav::kExamMessageMaxText) return false;
    if (!tav::bridge::IsPageExamMessage(code, text)) return false;
    const std::string record = tav::WriteExamMessage(0, code, text);
    // The companion of this data folder, not one of another session on the runtime folder.
    return tav::SendCopyDataTo(kCompanionWindowClass, kCompanionOssWindowTitle,
                               tav::kCopyDataExamMessage, record, kSendTimeout,
                               tav::DataFolderKey())
        .ok();
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(kSendExamMessage, tavbinding::RunOn::kFileThread,
                     tavbinding::ShapeOf({Arg::kInt, Arg::kString}),
                     [](const Request& r, bool wellFormed) {
                         if (wellFormed)
                             r.ReplyBool(Deliver(r.args().GetInt(0), r.args().GetString(1)));
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_sendexammessage

namespace binding_showsysbtn {

namespace {

constexpr char kShowSysBtn[] = "JsExt.ShowSysBtn";

// "JsExt.ShowSysBtn" (show): the window keeps its buttons; answered [false].
class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(kShowSysBtn, tavbinding::RunOn::kFileThread,
                     tavbinding::ShapeOf({tavbinding::Arg::kBool}),
                     [](const tavbinding::Request& r, bool wellFormed) {
                         if (wellFormed) r.ReplyBool(false);
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_showsysbtn

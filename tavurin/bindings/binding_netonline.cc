// binding_netonline: "JsExt.NetOnline" answers [true] when one ping of the web server is
// verified. A first argument that is an int above 0 delays the check by that many
// milliseconds; any other argument list checks at once. The check keeps the runner's
// network-online flag and, after a verified ping, clears a run of cloud-evaluation failures.
#include <chrono>
#include <memory>

#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_netonline {

namespace {

constexpr char kNetOnline[] = "JsExt.NetOnline";
// Failed cloud evaluations after which the cloud engine is held back until the network answers.
constexpr int kCloudFailureLimit = 3;

using tav::browser::ProcessMessage;
using tav::browser::ThreadId;
using tavbinding::Request;

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(kNetOnline, tavbinding::RunOn::kDeliveringThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) { OnReceived(r); });
    }

  private:
    // UI thread: the delay, when the page gave one, is a delayed post back to the UI thread
    // (dropped should the UI thread stop first); the check itself always works on the file thread.
    void OnReceived(const Request& request) {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        const auto& args = request.args();
        int delayMs = 0;
        if (args.GetSize() > 0 && args.GetType(0) == tav::browser::ValueType::kInt)
            delayMs = args.GetInt(0);
        Request plain{request.browser, request.frame, ProcessMessage::Create(request.name())};
        auto self = std::static_pointer_cast<MessageRouterDelegate>(shared_from_this());
        if (delayMs <= 0) return PostCheck(self, plain);
        tav::browser::PostDelayedTask(
            ThreadId::kUI, [self, plain] { PostCheck(self, plain); },
            std::chrono::milliseconds(delayMs));
    }

    static void PostCheck(const std::shared_ptr<MessageRouterDelegate>& self,
                          const Request& request) {
        if (!tav::browser::PostTask(ThreadId::kFile,
                                    [self, request] { self->On_NetOnline(request); })) {
            const tav::browser::ScopedThreadStandIn stand_in(ThreadId::kFile);
            self->On_NetOnline(request);
        }
    }

    void On_NetOnline(const Request& request) {
        TAV_DCHECK_CURRENTLY_ON(kFile);
        bool online = false;
        TavRunner& runner = this->runner();
        runner.SetNetOnLine(false);
        httpclient_ping ping(runner.GetWebBaseUrl());
        if (ping.doRequest() && ping.verifyReply()) {
            runner.SetServerTime(ping.serverTime());
            online = true;
            runner.SetNetOnLine(true);
            if (runner.GetStEvalFailCount() >= kCloudFailureLimit) runner.SetStEvalFailCount(0);
        }
        request.ReplyBool(online);
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_netonline

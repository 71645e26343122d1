#pragma once
// The shape every binding unit shares: a table of operations matched by name (the name itself
// or the name, "#" and a page-chosen id), the request's arguments checked against the
// operation's shape, the work moved to the file thread when the operation asks for it, and a
// reply named exactly like the request sent back to the frame that asked.
//
// A unit derives its MessageRouterDelegate from UnitDelegate, which holds the runner the
// registration handed in (the handlers reach it through runner()), and adds its operations in
// the constructor, in matching order:
//
//   explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
//       AddOperation("JsExt.TaskWavSave", RunOn::kFileThread, ShapeOf({Arg::kString, Arg::kInt,
//       Arg::kString}),
//                    [this](const Request& r, bool wellFormed) { On_TaskWavSave(r, wellFormed); });
//   }
//
// The handler runs once: on the file thread with wellFormed true after a hop, or where the
// message arrived with wellFormed false (to send the failure reply, or to drop the request).
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/values.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bridge/tav_message_router.h"

class TavRunner;

namespace tavbinding {

// One request as a handler sees it; answers go to the asking frame (or the browser's main frame
// when that frame is gone). Copyable; any thread.
struct Request {
    tav::browser::BrowserPtr browser;
    tav::browser::FramePtr frame;
    tav::browser::ProcessMessagePtr message;

    const tav::browser::ListValue& args() const { return message->GetArgumentList(); }
    const std::string& name() const { return message->GetName(); }
    // A new reply message named like the request, to be filled and sent with Reply.
    tav::browser::ProcessMessagePtr NewReply() const;
    void Reply(const tav::browser::ProcessMessagePtr& reply) const;
    // Replies of one value: a text given in the system code page, a boolean, an integer.
    void ReplyString(const std::string& ansiText) const;
    void ReplyBool(bool value) const;
    void ReplyInt(int value) const;
};

// kCloudEvaluation: the cloud-evaluation worker of the runner (TavRunner::PostCloudEvaluation),
// for requests that wait for the cloud engine; the file thread when that queue refuses.
enum class RunOn { kDeliveringThread, kFileThread, kCloudEvaluation };
// Which names an operation takes: its name or its name, "#" and an id (the usual form), or
// only its exact name (units whose answers are keyed by their arguments, not by an id).
enum class NameForm { kNameOrId, kExactName };

using Shape = std::function<bool(const tav::browser::ListValue& args)>;
// Exactly these argument kinds, position by position.
Shape ShapeOf(std::initializer_list<Arg> kinds);
// Any argument list (requests whose arguments are not read).
Shape AnyShape();

class UnitDelegate : public TavMessageRouter::Delegate,
                     public std::enable_shared_from_this<UnitDelegate> {
  public:
    using Handler = std::function<void(const Request& request, bool wellFormed)>;

    explicit UnitDelegate(TavRunner& runner) : runner_(runner) {}
    // Out of line: the operation table's destructor is then compiled once, not in every unit.
    ~UnitDelegate() override;

    // UI thread: true when one of the unit's operations takes the message (whatever the
    // handler then does).
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) final;

  protected:
    // The service object the unit works with; it outlives the router and its tasks.
    TavRunner& runner() const { return runner_; }
    // Operations are matched in the order they were added.
    void AddOperation(std::string name, RunOn runOn, Shape shape, Handler handler,
                      NameForm form = NameForm::kNameOrId);

  private:
    struct Operation {
        std::string name;
        NameForm form;
        RunOn runOn;
        Shape shape;
        Handler handler;
    };
    void Dispatch(const Operation& op, const Request& request);
    TavRunner& runner_;
    std::vector<Operation> operations_;
};

// Inserts one new delegate of the unit, made with the runner, into the router's set.
template <typename Delegate>
void InsertDelegate(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    delegates.insert(std::make_shared<Delegate>(runner));
}

}  // namespace tavbinding

#pragma once
// The browser-process router of named process messages from the page to the binding units.
// Each binding unit contributes one delegate; the router offers a message to the delegates
// until one takes it. UI thread only.
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/weak_anchor.h"

namespace tav::bridge {
class OrderedLane;
}

class TavMessageRouter {
  public:
    class Delegate {
      public:
        virtual ~Delegate() = default;
        // True when the delegate took the message. frame is the sending frame (never null here).
        virtual bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                              const tav::browser::FramePtr& frame,
                                              tav::browser::ProcessId source,
                                              const tav::browser::ProcessMessagePtr& message) {
            (void)browser, (void)frame, (void)source, (void)message;
            return false;
        }
    };
    // Ordered by the delegates' identity; the delegates' message names are disjoint, so the
    // order does not decide who takes a message.
    using DelegateSet = std::set<std::shared_ptr<Delegate>>;
    // Fills the set with the binding units' delegates (the program passes the units'
    // registrations).
    using Registration = std::function<void(DelegateSet& delegates)>;

    explicit TavMessageRouter(Registration registration = {});
    virtual ~TavMessageRouter();
    TavMessageRouter(const TavMessageRouter&) = delete;
    TavMessageRouter& operator=(const TavMessageRouter&) = delete;

    // Offers the message to the delegates. Only messages from a renderer, sent by a frame that
    // still exists and shows a front-end document (http://webapps/ or tavapp://webapps/), are
    // offered; everything else is refused (false) without reaching a delegate. A message that
    // reads what the page's submissions write (result rows, scores, task state) waits, while
    // the page's browser has submissions on the query handler's lane, behind them (taken: true)
    // and is offered then, on the UI thread.
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message);

    std::size_t delegate_count() const { return delegates_.size(); }
    // The query handler's lane (CreateQueryMessageHandlers), behind whose submissions the
    // messages that read what they write wait; without one (or once it has expired) every
    // message is offered at once.
    void SetSubmissionLane(std::weak_ptr<tav::bridge::OrderedLane> lane) {
        submissionLane_ = std::move(lane);
    }

  private:
    static void RegisterDelegates(DelegateSet& delegates, const Registration& registration);
    bool Offer(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
               tav::browser::ProcessId source, const tav::browser::ProcessMessagePtr& message);
    void OfferAfterSubmissions(tav::bridge::OrderedLane& lane,
                               const tav::browser::BrowserPtr& browser,
                               const tav::browser::FramePtr& frame, tav::browser::ProcessId source,
                               const tav::browser::ProcessMessagePtr& message);
    DelegateSet delegates_;
    std::weak_ptr<tav::bridge::OrderedLane> submissionLane_;
    // Reached by the messages that wait: they are dropped once the router has gone. Last, so
    // that it goes first.
    tav::browser::WeakAnchor<TavMessageRouter> anchor_{this};
};

// True when the message name is the base name itself or the base name, "#" and a callback id
// ("JsExt.GetVersion" or "JsExt.GetVersion#<uuid>"): the forms in which the page names a request.
bool MessageNameMatches(const std::string& name, const std::string& base);

// A delegate that takes the messages of a fixed list of base names (in both forms) and hands
// them to a function; the convenient base for binding units.
class NamedMessageDelegate : public TavMessageRouter::Delegate {
  public:
    using Handler = std::function<void(
        const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
        const std::string& base_name, const tav::browser::ProcessMessagePtr& message)>;
    NamedMessageDelegate(std::vector<std::string> base_names, Handler handler);
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

  private:
    std::vector<std::string> base_names_;
    Handler handler_;
};

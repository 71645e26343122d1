#include "tavurin/bridge/js_query_router_browser_side.h"

#include <algorithm>
#include <vector>

#include "platform/browser/page_call.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "platform/browser/values.h"

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::PageCallScope;
using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ThreadId;
using tav::browser::ValueType;

namespace {

bool HasQueryShape(const tav::browser::ListValue& args) {
    static const ValueType kTypes[] = {ValueType::kInt,  ValueType::kInt,   ValueType::kBool,
                                       ValueType::kInt,  ValueType::kInt,   ValueType::kString,
                                       ValueType::kBool, ValueType::kString};
    if (args.GetSize() != 8) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (args.GetType(i) != kTypes[i]) return false;
    }
    return true;
}

// Answers kept for queries the page may send again after a renderer restart, until the page
// tells they are settled. A larger answer (a listing, not a stored result) is not kept; its
// query runs again. All together they stay under a bound far above what thousands of saves in
// flight keep (a stored result's answer is its row's id), which only a page that never settles
// its queries reaches: the oldest go first then.
constexpr std::size_t kMaxKeptAnswerSize = 64 * 1024;
constexpr std::size_t kMaxKeptBytes = 64 * 1024 * 1024;
// What one kept answer costs besides its text (the key, the map's node).
constexpr std::size_t kKeptAnswerCost = 128;

}  // namespace

// ---- Callback ----

JsQueryRouterBrowserSide::Callback::Callback(std::shared_ptr<JsQueryRouterBrowserSide> router,
                                             int browser_id, int64_t query_id, bool persistent)
    : router_(std::move(router)),
      browser_id_(browser_id),
      query_id_(query_id),
      persistent_(persistent) {}

void JsQueryRouterBrowserSide::Callback::Success(const std::string& response) {
    if (!tav::browser::CurrentlyOn(ThreadId::kUI)) {
        auto self = shared_from_this();
        tav::browser::PostTask(ThreadId::kUI, [self, response] { self->Success(response); });
        return;
    }
    if (!router_) return;
    auto router = router_;
    int browser_id = browser_id_;
    int64_t query_id = query_id_;
    tav::browser::PostTask(ThreadId::kUI, [router, browser_id, query_id, response] {
        router->DeliverSuccess(browser_id, query_id, response);
    });
    if (!persistent_) Detach();
}

void JsQueryRouterBrowserSide::Callback::Failure(int error_code, const std::string& error_message) {
    if (!tav::browser::CurrentlyOn(ThreadId::kUI)) {
        auto self = shared_from_this();
        tav::browser::PostTask(ThreadId::kUI, [self, error_code, error_message] {
            self->Failure(error_code, error_message);
        });
        return;
    }
    if (!router_) return;
    auto router = router_;
    int browser_id = browser_id_;
    int64_t query_id = query_id_;
    tav::browser::PostTask(
        ThreadId::kUI, [router, browser_id, query_id, error_code, error_message] {
            router->DeliverFailure(browser_id, query_id, error_code, error_message);
        });
    Detach();
}

bool JsQueryRouterBrowserSide::Callback::IsAttached() const { return router_ != nullptr; }

void JsQueryRouterBrowserSide::Callback::Detach() { router_ = nullptr; }

// ---- Router ----

std::shared_ptr<JsQueryRouterBrowserSide> JsQueryRouterBrowserSide::Create(
    const JsQueryRouterConfig& config) {
    if (!config.IsValid()) return nullptr;
    return std::make_shared<JsQueryRouterBrowserSide>(config);
}

JsQueryRouterBrowserSide::JsQueryRouterBrowserSide(const JsQueryRouterConfig& config)
    : config_(config),
      query_message_name_(config.QueryMessageName()),
      cancel_message_name_(config.CancelMessageName()) {}

JsQueryRouterBrowserSide::~JsQueryRouterBrowserSide() {
    // Remaining records go without answers; their callbacks must not answer later.
    for (auto& [browser_id, queries] : queries_) {
        for (auto& [query_id, info] : queries) {
            if (info.callback) info.callback->Detach();
        }
    }
}

bool JsQueryRouterBrowserSide::AddHandler(Handler* handler, bool first) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    (void)first;
    if (!handler) return false;
    return handlers_.insert(handler).second;
}

bool JsQueryRouterBrowserSide::RemoveHandler(Handler* handler) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (handlers_.erase(handler) == 0) return false;
    CancelPendingFor(nullptr, handler, /*notify_renderer=*/true);
    return true;
}

void JsQueryRouterBrowserSide::CancelPending(const BrowserPtr& browser, Handler* handler) {
    CancelPendingFor(browser, handler, /*notify_renderer=*/true);
}

int JsQueryRouterBrowserSide::GetPendingCount(const BrowserPtr& browser, Handler* handler) const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    int count = 0;
    for (const auto& [browser_id, queries] : queries_) {
        if (browser && browser->GetIdentifier() != browser_id) continue;
        for (const auto& [query_id, info] : queries) {
            if (!handler || info.handler == handler) ++count;
        }
    }
    return count;
}

void JsQueryRouterBrowserSide::OnBeforeClose(const BrowserPtr& browser) {
    CancelPendingFor(browser, nullptr, /*notify_renderer=*/false);
    if (!browser) return;
    if (!tav::browser::CurrentlyOn(ThreadId::kUI)) {
        auto self = shared_from_this();
        tav::browser::PostTask(ThreadId::kUI,
                               [self, id = browser->GetIdentifier()] { self->ForgetKept(id); });
        return;
    }
    ForgetKept(browser->GetIdentifier());
}

void JsQueryRouterBrowserSide::OnRenderProcessTerminated(const BrowserPtr& browser) {
    CancelPendingFor(browser, nullptr, /*notify_renderer=*/false, /*keep_keyed=*/true);
}

void JsQueryRouterBrowserSide::OnBeforeBrowse(const BrowserPtr& browser, const FramePtr& frame) {
    if (frame && frame->IsMain()) CancelPendingFor(browser, nullptr, /*notify_renderer=*/false);
}

bool JsQueryRouterBrowserSide::OnProcessMessageReceived(const BrowserPtr& browser,
                                                        const FramePtr& frame, ProcessId source,
                                                        const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!browser || !message || source != ProcessId::kRenderer) return false;
    if (message->GetName() == query_message_name_) {
        OnQueryMessage(browser, frame, message);
        return true;
    }
    if (message->GetName() == cancel_message_name_) {
        OnCancelMessage(browser, message);
        return true;
    }
    return false;
}

void JsQueryRouterBrowserSide::OnQueryMessage(const BrowserPtr& browser,
                                              const FramePtr& source_frame,
                                              const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const auto& args = message->GetArgumentList();
    // A message of another shape cannot even be answered (its ids are unknown): dropped.
    if (!HasQueryShape(args)) return;
    const int64_t frame_id =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(args.GetInt(1))) << 32) |
                             static_cast<uint64_t>(static_cast<uint32_t>(args.GetInt(0))));
    const bool is_main = args.GetBool(2);
    const int context_id = args.GetInt(3);
    const int request_id = args.GetInt(4);
    const std::string request = args.GetString(5);
    const bool persistent = args.GetBool(6);
    const std::string parameters = args.GetString(7);

    FramePtr frame = GetFrame(browser, frame_id, is_main);
    // Answered at once when nobody can take it: no handler, a frame that is gone (handlers
    // never see a null frame), or a frame other than the one that actually sent the message.
    bool refuse = handlers_.empty() || !frame;
    if (!refuse && source_frame && source_frame->GetIdentifier() != frame->GetIdentifier())
        refuse = true;
    if (refuse) {
        SendAnswer(browser, frame_id, is_main, context_id, request_id, false,
                   kQueryCanceledErrorMessage, kQueryCanceledErrorCode);
        return;
    }
    // A persistent query may answer many times: it is not told apart when sent again.
    const std::string key = persistent ? std::string() : PageCallScope::Current();
    if (!key.empty()) {
        ForgetSettled(browser->GetIdentifier(), ParseKey(key), PageCallScope::CurrentSettled());
        if (TakeRepeatedQuery(browser, frame_id, is_main, context_id, request_id, key)) return;
    }

    unsigned long long next = static_cast<unsigned long long>(query_id_generator_) + 1ull;
    if (static_cast<int64_t>(next) == 0) ++next;
    query_id_generator_ = static_cast<int64_t>(next);
    const int64_t query_id = query_id_generator_;
    const int browser_id = browser->GetIdentifier();
    auto callback =
        std::make_shared<Callback>(shared_from_this(), browser_id, query_id, persistent);

    // The handlers judge the query by the sender as the platform names it: the frame itself,
    // or the document it has left when that document made the query while it was being left.
    const FramePtr sender = source_frame ? source_frame : frame;
    // A snapshot: a handler may add or remove handlers while it runs.
    const std::vector<Handler*> snapshot(handlers_.begin(), handlers_.end());
    for (Handler* handler : snapshot) {
        if (!handlers_.count(handler)) continue;
        if (handler->OnQuery(browser, sender, query_id, request, persistent, parameters,
                             callback)) {
            queries_[browser_id][query_id] =
                QueryInfo{browser,    frame_id, is_main, context_id, request_id,
                          persistent, callback, handler, key};
            return;
        }
    }
    callback->Detach();
    SendAnswer(browser, frame_id, is_main, context_id, request_id, false,
               kQueryCanceledErrorMessage, kQueryCanceledErrorCode);
}

void JsQueryRouterBrowserSide::OnCancelMessage(const BrowserPtr& browser,
                                               const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const auto& args = message->GetArgumentList();
    const int context_id = args.GetInt(0);
    const int request_id = args.GetInt(1);
    auto it = queries_.find(browser->GetIdentifier());
    if (it == queries_.end()) return;
    std::vector<std::pair<int64_t, QueryInfo>> canceled;
    for (auto q = it->second.begin(); q != it->second.end();) {
        if (q->second.contextId == context_id &&
            (request_id == 0 || q->second.requestId == request_id)) {
            canceled.emplace_back(q->first, std::move(q->second));
            q = it->second.erase(q);
            if (request_id != 0) break;
        } else {
            ++q;
        }
    }
    if (it->second.empty()) queries_.erase(it);
    for (auto& [query_id, info] : canceled) CancelQuery(query_id, info, /*notify_renderer=*/false);
}

bool JsQueryRouterBrowserSide::TakeRepeatedQuery(const BrowserPtr& browser, int64_t frame_id,
                                                 bool is_main, int context_id, int request_id,
                                                 const std::string& key) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const int browser_id = browser->GetIdentifier();
    if (auto kb = kept_.find(browser_id); kb != kept_.end()) {
        const CallKey call = ParseKey(key);
        if (auto kd = kb->second.find(call.document); kd != kb->second.end()) {
            if (auto kept = kd->second.find(call.handle); kept != kd->second.end()) {
                // Answered again: should this renderer end too before the page hears it, the
                // page sends it once more, and the answer stays until the page settles it.
                const KeptAnswer answer = kept->second;
                SendAnswer(browser, frame_id, is_main, context_id, request_id, answer.success,
                           answer.response, answer.errorCode);
                return true;
            }
        }
    }
    auto b = queries_.find(browser_id);
    if (b == queries_.end()) return false;
    for (auto& [query_id, info] : b->second) {
        if (info.key != key) continue;
        // The query still runs for the renderer that ended: it answers this one instead.
        info.frameId = frame_id;
        info.isMainFrame = is_main;
        info.contextId = context_id;
        info.requestId = request_id;
        info.rendererEnded = false;
        return true;
    }
    return false;
}

JsQueryRouterBrowserSide::CallKey JsQueryRouterBrowserSide::ParseKey(const std::string& key) {
    // "<document>.<handle>" as the page script makes it; any other text is a document of its
    // own with handle 0.
    CallKey call{key, 0};
    const std::size_t dot = key.rfind('.');
    if (dot == std::string::npos || dot + 1 >= key.size() || key.size() - dot > 19) return call;
    int64_t handle = 0;
    for (std::size_t i = dot + 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return call;
        handle = handle * 10 + (key[i] - '0');
    }
    return CallKey{key.substr(0, dot), handle};
}

void JsQueryRouterBrowserSide::KeepAnswer(int browser_id, const QueryInfo& info, bool success,
                                          const std::string& response, int error_code) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (info.key.empty() || response.size() > kMaxKeptAnswerSize) return;
    const CallKey key = ParseKey(info.key);
    KeptAnswer& kept = kept_[browser_id][key.document][key.handle];
    if (kept.serial != 0) {
        kept_bytes_ -= kept.response.size() + kKeptAnswerCost;
        --kept_count_;
    }
    kept = KeptAnswer{success, response, error_code, ++kept_serial_};
    kept_bytes_ += response.size() + kKeptAnswerCost;
    ++kept_count_;
    kept_order_.push_back(KeptPlace{browser_id, key, kept.serial});
    // Entries of answers that went meanwhile are many: the order is made anew from the answers
    // kept, so that it stays as small as they are.
    if (kept_order_.size() > 2 * kept_count_ + 1024) {
        kept_order_.clear();
        for (const auto& [b, documents] : kept_)
            for (const auto& [document, answers] : documents)
                for (const auto& [handle, answer] : answers)
                    kept_order_.push_back(KeptPlace{b, CallKey{document, handle}, answer.serial});
        std::sort(kept_order_.begin(), kept_order_.end(),
                  [](const KeptPlace& a, const KeptPlace& b) { return a.serial < b.serial; });
    }
    // Over the bound: the oldest answers go.
    while (kept_bytes_ > kMaxKeptBytes && !kept_order_.empty()) {
        const KeptPlace oldest = std::move(kept_order_.front());
        kept_order_.pop_front();
        auto b = kept_.find(oldest.browserId);
        if (b == kept_.end()) continue;
        auto d = b->second.find(oldest.key.document);
        if (d == b->second.end()) continue;
        auto a = d->second.find(oldest.key.handle);
        if (a == d->second.end() || a->second.serial != oldest.serial) continue;
        kept_bytes_ -= a->second.response.size() + kKeptAnswerCost;
        --kept_count_;
        d->second.erase(a);
        if (d->second.empty()) b->second.erase(d);
        if (b->second.empty()) kept_.erase(b);
    }
}

void JsQueryRouterBrowserSide::ForgetSettled(int browser_id, const CallKey& key, int64_t settled) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto b = kept_.find(browser_id);
    if (b == kept_.end()) return;
    auto d = b->second.find(key.document);
    if (d == b->second.end()) return;
    DocumentAnswers& answers = d->second;
    const auto end = answers.lower_bound(settled);
    for (auto a = answers.begin(); a != end; ++a) {
        kept_bytes_ -= a->second.response.size() + kKeptAnswerCost;
        --kept_count_;
    }
    answers.erase(answers.begin(), end);
    if (answers.empty()) b->second.erase(d);
    if (b->second.empty()) kept_.erase(b);
    // The order's entries of answers that went are skipped when their turn comes; once none is
    // left to keep, it starts afresh.
    if (kept_.empty()) kept_order_.clear();
}

void JsQueryRouterBrowserSide::ForgetKept(int browser_id) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto b = kept_.find(browser_id);
    if (b == kept_.end()) return;
    for (const auto& [document, answers] : b->second)
        for (const auto& [handle, answer] : answers) {
            kept_bytes_ -= answer.response.size() + kKeptAnswerCost;
            --kept_count_;
        }
    kept_.erase(b);
    if (kept_.empty()) kept_order_.clear();
}

void JsQueryRouterBrowserSide::CancelPendingFor(const BrowserPtr& browser, Handler* handler,
                                                bool notify_renderer, bool keep_keyed) {
    if (!tav::browser::CurrentlyOn(ThreadId::kUI)) {
        auto self = shared_from_this();
        tav::browser::PostTask(
            ThreadId::kUI, [self, browser, handler, notify_renderer, keep_keyed] {
                self->CancelPendingFor(browser, handler, notify_renderer, keep_keyed);
            });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Take the records out first: the handlers' cancel calls may start new queries.
    std::vector<std::pair<int64_t, QueryInfo>> canceled;
    for (auto b = queries_.begin(); b != queries_.end();) {
        if (browser && browser->GetIdentifier() != b->first) {
            ++b;
            continue;
        }
        for (auto q = b->second.begin(); q != b->second.end();) {
            if (!handler || q->second.handler == handler) {
                if (keep_keyed && !q->second.key.empty()) {
                    q->second.rendererEnded = true;
                    ++q;
                    continue;
                }
                canceled.emplace_back(q->first, std::move(q->second));
                q = b->second.erase(q);
            } else {
                ++q;
            }
        }
        b = b->second.empty() ? queries_.erase(b) : std::next(b);
    }
    for (auto& [query_id, info] : canceled) CancelQuery(query_id, info, notify_renderer);
}

void JsQueryRouterBrowserSide::CancelQuery(int64_t query_id, QueryInfo& info,
                                           bool notify_renderer) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (notify_renderer) {
        SendAnswer(info.browser, info.frameId, info.isMainFrame, info.contextId, info.requestId,
                   false, kQueryCanceledErrorMessage, kQueryCanceledErrorCode);
    }
    FramePtr frame = GetFrame(info.browser, info.frameId, info.isMainFrame);
    if (info.handler) info.handler->OnQueryCanceled(info.browser, frame, query_id);
    if (info.callback) info.callback->Detach();
}

void JsQueryRouterBrowserSide::DeliverSuccess(int browser_id, int64_t query_id,
                                              const std::string& response) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto it = queries_.find(browser_id);
    if (it == queries_.end()) return;
    auto q = it->second.find(query_id);
    if (q == it->second.end()) return;
    QueryInfo info = q->second;
    if (!info.persistent) {
        it->second.erase(q);
        if (it->second.empty()) queries_.erase(it);
    }
    KeepAnswer(browser_id, info, true, response, 0);
    if (info.rendererEnded) return;
    SendAnswer(info.browser, info.frameId, info.isMainFrame, info.contextId, info.requestId, true,
               response, 0);
}

void JsQueryRouterBrowserSide::DeliverFailure(int browser_id, int64_t query_id, int error_code,
                                              const std::string& error_message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto it = queries_.find(browser_id);
    if (it == queries_.end()) return;
    auto q = it->second.find(query_id);
    if (q == it->second.end()) return;
    QueryInfo info = std::move(q->second);
    it->second.erase(q);
    if (it->second.empty()) queries_.erase(it);
    KeepAnswer(browser_id, info, false, error_message, error_code);
    if (info.rendererEnded) return;
    SendAnswer(info.browser, info.frameId, info.isMainFrame, info.contextId, info.requestId, false,
               error_message, error_code);
}

void JsQueryRouterBrowserSide::SendAnswer(const BrowserPtr& browser, int64_t frame_id, bool is_main,
                                          int context_id, int request_id, bool success,
                                          const std::string& response, int error_code) {
    if (!browser) return;
    auto message = ProcessMessage::Create(query_message_name_);
    auto& args = message->GetArgumentList();
    args.SetInt(0, context_id);
    args.SetInt(1, request_id);
    args.SetBool(2, success);
    if (success) {
        args.SetString(3, response);
    } else {
        args.SetInt(3, error_code);
        args.SetString(4, response);
    }
    // The answer goes to the renderer of the frame that asked, or of the main frame when
    // that frame is gone (one renderer serves the browser).
    FramePtr frame = GetFrame(browser, frame_id, is_main);
    if (!frame) frame = browser->GetMainFrame();
    if (!frame || frame->SendProcessMessage(ProcessId::kRenderer, message) || !success) return;
    // An answer too large to reach the renderer: the query fails as one that was cancelled
    // (the page hears it as of a query that cannot be made).
    SendAnswer(browser, frame_id, is_main, context_id, request_id, false,
               kQueryCanceledErrorMessage, kQueryCanceledErrorCode);
}

FramePtr JsQueryRouterBrowserSide::GetFrame(const BrowserPtr& browser, int64_t frame_id,
                                            bool is_main) {
    if (!browser) return nullptr;
    FramePtr frame = is_main ? browser->GetMainFrame() : browser->GetFrame(frame_id);
    return (frame && frame->IsValid()) ? frame : nullptr;
}

#pragma once
// The renderer side of the page script: one script context per document of a front-end frame,
// made when the protocol announces the document's main world or at the page script's first
// native call (whichever comes first), native calls run against it, and page functions that
// native code calls become deliveries to the page. It runs wherever the renderer side runs:
// on the renderer thread of the browser process, or in the renderer child. Renderer thread.
#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/script_value.h"

namespace tav::browser::devtools {

class ScriptDocuments {
  public:
    // What the documents need from the platform they run in.
    class Host {
      public:
        // Makes the context of a new document (extensions installed, handler told).
        virtual ScriptContextPtr MakeContext(const BrowserPtr& browser, const FramePtr& frame) = 0;
        // Tells the handler, then invalidates the context.
        virtual void DropContext(const BrowserPtr& browser, const FramePtr& frame,
                                 const ScriptContextPtr& context) = 0;
        // Runs the page script's delivery function in that main world of the browser's page.
        virtual void CallPage(const BrowserPtr& browser, int64_t execution_context,
                              int64_t function_id, const std::string& args_json) = 0;
        // What the page script keeps for the callbacks of the native functions of a document
        // at `url` (PageCallbacksJson, page_shim.h); "" for none.
        virtual std::string CallbacksJson(const std::string& url) {
            (void)url;
            return "";
        }
        // The road of the document's later synchronous calls, told to its page script at its
        // first call (a JSON object); "" while calls go the way the first one came.
        virtual std::string CallRoadJson(const BrowserPtr& browser, const FramePtr& frame,
                                         const std::string& nonce) {
            (void)browser;
            (void)frame;
            (void)nonce;
            return "";
        }

      protected:
        ~Host() = default;
    };
    // Answers the page's request: HTTP status and JSON body.
    using Respond = std::function<void(int status, const std::string& json)>;

    explicit ScriptDocuments(Host* host) : host_(host) {}
    ScriptDocuments(const ScriptDocuments&) = delete;
    ScriptDocuments& operator=(const ScriptDocuments&) = delete;

    // `epoch`: how many ends of a renderer side the page of that context has been told of; its
    // calls made before it heard of the last one are not run here (see RunAsync).
    void OnContextCreated(const BrowserPtr& browser, const FramePtr& frame,
                          int64_t execution_context, int64_t epoch = 0);
    void OnContextDestroyed(const BrowserPtr& browser, int64_t execution_context);
    // The frame's document is gone (navigation, frame removed).
    void ReleaseDocument(const BrowserPtr& browser, const FramePtr& frame);
    void ReleaseAll(const BrowserPtr& browser);
    // The page's renderer crashed: its contexts end without release notices.
    void DropAll(const BrowserPtr& browser);
    // The browser closes: its documents are released and its state forgotten.
    void ForgetBrowser(const BrowserPtr& browser);
    // Answers one request of the page script (body: the JSON it posted). respond runs before
    // deliveries that waited for the call are sent, so that the page gets them afterwards.
    void OnNativeCall(const BrowserPtr& browser, const FramePtr& frame, const std::string& body,
                      const Respond& respond);
    // The same with the body parsed already. A call of the call road (`road`) belongs to a
    // document that is there: the frame's current one, with the nonce it made its first call
    // with (through the browser). Another (of a document that has gone, or that never called)
    // is refused; it neither opens a document nor replaces the frame's.
    void OnNativeCall(const BrowserPtr& browser, const FramePtr& frame,
                      const rapidjson::Document& call, const Respond& respond, bool road = false);
    // Runs one call of the page script that waits for no answer, made in the main world
    // execution_context of the frame's document (body: the JSON the page passed). A call of a
    // document that has gone, of another document of the frame, or one already run (the same
    // call also travels with the document's next synchronous call) is dropped.
    void OnAsyncCall(const BrowserPtr& browser, const FramePtr& frame, int64_t execution_context,
                     const std::string& body);
    // The calls a document of the frame made while it was being left ({"nonce", "calls": [the
    // calls' texts as the page script posts them one by one]}): each runs as one that came on
    // its own, in the document while it is still here, else in a context made for them and
    // released afterwards (their answers reach nobody, their work is done).
    // `document`: the left document's address, which the calls name in what they send.
    void OnLeavingCalls(const BrowserPtr& browser, const FramePtr& frame,
                        const rapidjson::Value& batch, const std::string& document);
    // The call number `seq` of that document could not be brought here (too large): unless it
    // has run already (it travels with the next synchronous call too), it never runs, and the
    // page hears that it was refused. A call that runs and fails, or whose message to the
    // browser process cannot be sent, is refused the same way.
    void OnAsyncRefused(const BrowserPtr& browser, const FramePtr& frame, int64_t execution_context,
                        const std::string& nonce, int64_t seq);

    // Browsers with state, for the shut-down.
    std::vector<BrowserPtr> Browsers() const;
    bool HasContext(int browser_id, int64_t frame_id) const;

  private:
    struct Document {
        FramePtr frame;
        int64_t execution_context = 0;  // the protocol's id of the page's main world, 0: none yet
        std::string nonce;  // the page script's mark of its document, "" until its first call
        ScriptContextPtr context;
        int64_t async_seq = 0;  // the last call that waits for no answer run so far
        int64_t epoch = 0;      // the calls the page made before this many ends are not run
        // Results of those calls the page refers to later (query ids), by call number.
        std::map<int64_t, ScriptValuePtr> kept;
    };
    struct BrowserState {
        BrowserPtr browser;
        // Deliveries wait while a synchronous call of the page is answered (the page could not
        // run them, and their order would change) and until the context's id is known.
        int sync_calls = 0;
        std::vector<std::function<void()>> waiting;
        std::map<int64_t, Document> documents;  // by frame identifier
    };

    BrowserState& State(const BrowserPtr& browser);
    std::string AnswerNativeCall(BrowserState& state, Document& document, const BrowserPtr& browser,
                                 const rapidjson::Value& call);
    // Runs the function at `path` with the page's arguments; nullptr with the exception text
    // when it failed.
    ScriptValuePtr Invoke(BrowserState& state, Document& document, const std::string& path,
                          const rapidjson::Value* args, std::string* exception);
    // `document`: the address of the left document that made the call ("" for the frame's own).
    void RunAsync(BrowserState& state, int64_t frame_id, const rapidjson::Value& call,
                  const std::string& document = {});
    // The document of a call that waits for no answer, when the call may be run or refused in
    // it (the frame's document, of that main world and mark); nullptr otherwise.
    Document* AsyncDocument(const BrowserPtr& browser, const FramePtr& frame,
                            int64_t execution_context, const std::string& nonce);
    void DeliverToPage(int browser_id, int64_t frame_id, const std::string& nonce,
                       int64_t function_id, const std::string& args_json);
    void FlushDeliveries(int browser_id);

    Host* host_;
    std::map<int, BrowserState> browsers_;
    // Page functions kept by native code may be called after this object is gone.
    std::shared_ptr<ScriptDocuments*> self_ = std::make_shared<ScriptDocuments*>(this);
};

}  // namespace tav::browser::devtools

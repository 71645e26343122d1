#pragma once
// The page call a thread works for. The renderer side runs a call of the page script that
// carries a key inside a PageCallScope; the messages it sends to the browser process meanwhile
// take the key with them, and the browser process handles each such message inside a scope of
// the same key. So the browser side can tell a call the page script sends again after a
// renderer restart (same key) from a new one. With the key goes the page's mark of its settled
// calls: every call of the same document numbered below it has had its answer in the page and
// is never sent again, so the browser process need not remember those any more. A call of a
// document that its frame has left already (made while it was being left) names the document's
// address too: the frame shows another document by the time the call is carried out.
#include <cstdint>
#include <string>

namespace tav::browser {

class PageCallScope {
  public:
    explicit PageCallScope(std::string key, int64_t settled = 0, std::string document = {});
    ~PageCallScope();
    PageCallScope(const PageCallScope&) = delete;
    PageCallScope& operator=(const PageCallScope&) = delete;
    // The key of the innermost scope on this thread; "" outside every scope.
    static const std::string& Current();
    // The settled mark of the innermost scope on this thread; 0 when it has none.
    static int64_t CurrentSettled();
    // The address of the left document whose call the innermost scope is; "" for a call of the
    // frame's current document (and outside every scope).
    static const std::string& CurrentDocument();
    // A message the call sent could not leave for the browser process (too large for the
    // connection): marks the innermost scope on this thread, if any.
    static void MarkUndelivered();
    bool undelivered() const { return undelivered_; }

  private:
    std::string key_;
    int64_t settled_;
    std::string document_;
    PageCallScope* outer_;
    bool undelivered_ = false;
};

}  // namespace tav::browser

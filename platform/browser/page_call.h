#pragma once
// The page call a thread works for. The renderer side runs a call of the page script that
// carries a key inside a PageCallScope; the messages it sends to the browser process meanwhile
// take the key with them, and the browser process handles each such message inside a scope of
// the same key. So the browser side can tell a call the page script sends again after a
// renderer restart (same key) from a new one.
#include <string>

namespace tav::browser {

class PageCallScope {
  public:
    explicit PageCallScope(std::string key);
    ~PageCallScope();
    PageCallScope(const PageCallScope&) = delete;
    PageCallScope& operator=(const PageCallScope&) = delete;
    // The key of the innermost scope on this thread; "" outside every scope.
    static const std::string& Current();
    // A message the call sent could not leave for the browser process (too large for the
    // connection): marks the innermost scope on this thread, if any.
    static void MarkUndelivered();
    bool undelivered() const { return undelivered_; }

  private:
    std::string previous_;
    PageCallScope* outer_;
    bool undelivered_ = false;
};

}  // namespace tav::browser

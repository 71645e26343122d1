#include "platform/browser/page_call.h"

#include <utility>

namespace tav::browser {

namespace {
thread_local std::string current_key;
thread_local PageCallScope* innermost = nullptr;
}  // namespace

PageCallScope::PageCallScope(std::string key)
    : previous_(std::move(current_key)), outer_(innermost) {
    current_key = std::move(key);
    innermost = this;
}

PageCallScope::~PageCallScope() {
    current_key = std::move(previous_);
    innermost = outer_;
}

const std::string& PageCallScope::Current() { return current_key; }

void PageCallScope::MarkUndelivered() {
    if (innermost) innermost->undelivered_ = true;
}

}  // namespace tav::browser

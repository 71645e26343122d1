#include "platform/browser/page_call.h"

#include <utility>

namespace tav::browser {

namespace {
thread_local std::string current_key;
}  // namespace

PageCallScope::PageCallScope(std::string key) : previous_(std::move(current_key)) {
    current_key = std::move(key);
}

PageCallScope::~PageCallScope() { current_key = std::move(previous_); }

const std::string& PageCallScope::Current() { return current_key; }

}  // namespace tav::browser

/*
 * Each thread has its own chain of scopes, linked through outer_, so the static functions read the
 * innermost one without a lock.
 */
#include "platform/browser/page_call.h"

#include <utility>

namespace tav::browser {

namespace {
thread_local PageCallScope* innermost = nullptr;
const std::string kNone;
}  // namespace

PageCallScope::PageCallScope(std::string key, int64_t settled, std::string document)
    : key_(std::move(key)), settled_(settled), document_(std::move(document)), outer_(innermost) {
    innermost = this;
}

// Scopes must end on their own thread in the reverse order of their making, or innermost would
// point at a destroyed one.
PageCallScope::~PageCallScope() { innermost = outer_; }

const std::string& PageCallScope::Current() { return innermost ? innermost->key_ : kNone; }

int64_t PageCallScope::CurrentSettled() { return innermost ? innermost->settled_ : 0; }

const std::string& PageCallScope::CurrentDocument() {
    return innermost ? innermost->document_ : kNone;
}

void PageCallScope::MarkUndelivered() {
    if (innermost) innermost->undelivered_ = true;
}

}  // namespace tav::browser

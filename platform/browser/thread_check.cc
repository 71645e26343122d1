#include "platform/browser/thread_check.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "platform/browser/platform.h"
#include "platform/browser/thread_checker.h"

namespace tav::browser {

namespace {

// "bool ns::Class::Name(const int&) const" → "ns::Class::Name": the name without its return
// type and parameters.
std::string ShortName(const char* pretty) {
    const std::string text = pretty ? pretty : "?";
    std::size_t end = text.find('(');
    if (end == std::string::npos) end = text.size();
    std::size_t begin = 0;
    int depth = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '<') ++depth;
        if (text[i] == '>') --depth;
        if (text[i] == ' ' && depth == 0) begin = i + 1;
    }
    return text.substr(begin, end - begin);
}

// The logical thread whose task this thread does in its place (-1: none); see
// ScopedThreadStandIn.
thread_local int g_stand_in = -1;

// "Check failed: Foo::Bar must run on the UI thread, but was called on the FILE thread."
std::string FailureMessage(const char* function, const char* expected, int actual) {
    std::ostringstream out;
    out << "Check failed: " << ShortName(function) << " must run on the " << expected
        << ", but was called on ";
    if (actual >= 0) {
        out << "the " << ThreadName(static_cast<ThreadId>(actual)) << " thread";
    } else {
        out << "system thread " << std::this_thread::get_id()
            << ", which is none of the program's logical threads";
    }
    out << ".";
    return out.str();
}

[[noreturn]] void Fail(const char* function, const char* expected, int actual) {
    const std::string message = FailureMessage(function, expected, actual);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

// True when the rules of thread_check.h let code that belongs to `logical` run here.
bool AllowedOn(int logical) {
    if (g_stand_in == logical) return true;
    Platform* platform = Platform::Get();
    if (!platform) return true;
    if (platform->CurrentlyOn(static_cast<ThreadId>(logical))) return true;
    return platform->OnStartingThread() && thread_check::CurrentLogicalThread() < 0;
}

}  // namespace

namespace thread_check {

int CurrentLogicalThread() {
    Platform* platform = Platform::Get();
    if (!platform) return -1;
    for (int t = 0; t < kThreadCount; ++t) {
        if (platform->CurrentlyOn(static_cast<ThreadId>(t))) return t;
    }
    return -1;
}

void CheckCurrentlyOn(ThreadId expected, const char* function) {
    if (AllowedOn(static_cast<int>(expected))) return;
    const std::string name = std::string(ThreadName(expected)) + " thread";
    Fail(function, name.c_str(), CurrentLogicalThread());
}

}  // namespace thread_check

ScopedThreadStandIn::ScopedThreadStandIn(ThreadId thread) : saved_(g_stand_in) {
    g_stand_in = static_cast<int>(thread);
}

ScopedThreadStandIn::~ScopedThreadStandIn() { g_stand_in = saved_; }

void ThreadChecker::Check(const char* function) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!bound_) {
        bound_ = true;
        logical_ = thread_check::CurrentLogicalThread();
        system_ = std::this_thread::get_id();
        return;
    }
    if (logical_ >= 0) {
        if (AllowedOn(logical_)) return;
        const std::string name = std::string(ThreadName(static_cast<ThreadId>(logical_))) +
                                 " thread, which it belongs to";
        Fail(function, name.c_str(), thread_check::CurrentLogicalThread());
    }
    if (std::this_thread::get_id() == system_) return;
    std::ostringstream name;
    name << "system thread " << system_ << ", which it belongs to";
    Fail(function, name.str().c_str(), thread_check::CurrentLogicalThread());
}

void ThreadChecker::Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    bound_ = false;
}

}  // namespace tav::browser

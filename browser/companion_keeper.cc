#include "browser/companion_keeper.h"

#include <algorithm>

namespace tavclient {

CompanionKeeper::CompanionKeeper(Options options) : options_(std::move(options)) {}

CompanionKeeper::~CompanionKeeper() { Stop(); }

void CompanionKeeper::Start() {
    if (thread_.joinable()) return;
    seen_since_start_ = false;
    missing_ = false;
    pause_ = options_.first_pause;
    if (options_.start) options_.start();
    last_start_ = Clock::now();
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void CompanionKeeper::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int CompanionKeeper::restarts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return restarts_;
}

void CompanionKeeper::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (wake_.wait_for(guard, options_.interval, [this] { return stopping_; })) return;
        }
        Look(Clock::now());
    }
}

void CompanionKeeper::Look(Clock::time_point now) {
    if (options_.guard_alive && options_.guard_alive()) {
        missing_ = false;
        if (!seen_since_start_) {
            // The last start came up: a later failure starts again after the shortest pause.
            seen_since_start_ = true;
            pause_ = options_.first_pause;
        }
        return;
    }
    // A guard just started has the grace time to show its window.
    if (!seen_since_start_ && now - last_start_ < options_.grace) return;
    if (!missing_) {
        missing_ = true;
        missing_since_ = now;
    }
    // Workers that live bring the guard back themselves; only a guard that stays missing, or a
    // companion of which nothing answers, is started here.
    const bool nothing_left = !options_.any_alive || !options_.any_alive();
    if (!nothing_left && now - missing_since_ < options_.grace) return;
    if (now - last_start_ < pause_) return;
    // A start that never brought a guard up makes the next pause longer.
    pause_ =
        seen_since_start_ ? options_.first_pause : std::min(pause_ * 2, options_.longest_pause);
    seen_since_start_ = false;
    missing_ = false;
    int restarts;
    {
        std::lock_guard<std::mutex> guard(lock_);
        restarts = ++restarts_;
    }
    if (options_.restarted) options_.restarted(restarts);
    if (options_.start) options_.start();
    // The grace and the pause run from the end of the start: a start that took long (a loaded
    // machine) neither eats its guard's grace nor brings the next start closer.
    last_start_ = Clock::now();
}

}  // namespace tavclient

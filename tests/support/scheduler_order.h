// The order every toolkit's UI-thread scheduler owes, as one check its tests run over their own loop.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/scheduler.h"

namespace krv::test {

// Posts, on construction (on the UI thread): three calls from another thread before any loop runs, one
// due 40 ms later, and a call that schedules another. The scheduler owes them by due time, then in
// posting order, each on the UI thread: "first", "second", "third", "from work", "late". A test runs
// its toolkit's loop until done().
class SchedulerOrderCheck {
  public:
    explicit SchedulerOrderCheck(shell::UiScheduler& scheduler) : ui_thread_(std::this_thread::get_id()) {
        std::thread poster([&] {
            scheduler.schedule(40, note("late"));
            scheduler.schedule(0, note("first"));
            scheduler.schedule(0, note("second"));
        });
        poster.join();
        ran_before_the_loop_ = !ran().empty();
        scheduler.schedule(0, [this, &scheduler] {
            note("third")();
            scheduler.schedule(0, note("from work"));
        });
    }

    static std::vector<std::string> expected() { return {"first", "second", "third", "from work", "late"}; }

    bool done() const { return ran().size() >= expected().size(); }
    // Whether a call ran before the UI thread's loop did.
    bool ran_before_the_loop() const { return ran_before_the_loop_; }
    std::vector<std::string> ran() const {
        std::lock_guard guard(mutex_);
        return ran_;
    }
    std::vector<std::string> off_ui_thread() const {
        std::lock_guard guard(mutex_);
        return off_ui_thread_;
    }

  private:
    std::function<void()> note(std::string what) {
        return [this, what] {
            std::lock_guard guard(mutex_);
            ran_.push_back(what);
            if (std::this_thread::get_id() != ui_thread_) off_ui_thread_.push_back(what);
        };
    }

    const std::thread::id ui_thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> ran_;
    std::vector<std::string> off_ui_thread_;
    bool ran_before_the_loop_ = false;
};

}  // namespace krv::test

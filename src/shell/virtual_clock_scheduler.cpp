// The virtual-clock scheduler.
#include "shell/virtual_clock_scheduler.h"

#include <algorithm>

namespace krv::shell {

void VirtualClockScheduler::schedule(int delay_ms, std::function<void()> fn) {
    std::lock_guard guard(mutex_);
    queue_.emplace(std::make_pair(now_ + std::max(delay_ms, 0), next_seq_++), std::move(fn));
}

void VirtualClockScheduler::advance(int ms) {
    std::int64_t until = 0;
    {
        std::lock_guard guard(mutex_);
        until = now_ + std::max(ms, 0);
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard guard(mutex_);
            if (queue_.empty() || queue_.begin()->first.first > until) break;
            auto first = queue_.begin();
            // While a job runs the clock reads its due time, so work it schedules is timed from there.
            now_ = first->first.first;
            fn = std::move(first->second);
            queue_.erase(first);
        }
        // Outside the lock: the job may schedule more, from this thread or another.
        fn();
    }
    std::lock_guard guard(mutex_);
    now_ = std::max(now_, until);
}

void VirtualClockScheduler::run_until_idle() {
    for (;;) {
        std::int64_t step = 0;
        {
            std::lock_guard guard(mutex_);
            if (queue_.empty()) return;
            step = queue_.begin()->first.first - now_;
        }
        advance(static_cast<int>(step));
    }
}

std::int64_t VirtualClockScheduler::now_ms() const {
    std::lock_guard guard(mutex_);
    return now_;
}

std::size_t VirtualClockScheduler::pending() const {
    std::lock_guard guard(mutex_);
    return queue_.size();
}

}  // namespace krv::shell

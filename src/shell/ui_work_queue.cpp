// Work for the UI thread by due time.
#include "shell/ui_work_queue.h"

#include <algorithm>
#include <exception>

namespace krv::shell {

void UiWorkQueue::post(int delay_ms, std::function<void()> fn) {
    const auto due = Clock::now() + std::chrono::milliseconds(std::max(delay_ms, 0));
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.emplace(Key{due, next_seq_++}, std::move(fn));
}

std::optional<std::chrono::milliseconds> UiWorkQueue::run_due() {
    if (running_) return std::nullopt;
    running_ = true;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (queue_.empty() || queue_.begin()->first.first > Clock::now()) break;
            fn = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
        }
        try {
            fn();
        } catch (const std::exception&) {
            // Scheduled work guards the failures it expects. This catches more on purpose: an exception
            // must not unwind through the toolkit's event loop, which is not exception-safe, and the work
            // queued behind this call must still run.
        }
    }
    running_ = false;
    std::lock_guard<std::mutex> guard(mutex_);
    if (queue_.empty()) return std::nullopt;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(queue_.begin()->first.first - Clock::now());
    return std::max(wait, std::chrono::milliseconds(0));
}

}  // namespace krv::shell

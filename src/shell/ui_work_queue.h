// The toolkit-neutral half of a UI-thread scheduler: work waiting for its due time, run in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace krv::shell {

// Work for the UI thread, ordered by due time and then by posting order. A toolkit's scheduler posts
// into it from any thread, wakes its event loop, and calls run_due on the UI thread: from the wake-up and
// from one timer set to the wait run_due returns.
class UiWorkQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // Any thread. A negative delay counts as 0.
    void post(int delay_ms, std::function<void()> fn);

    // UI thread. Runs every call that is due, work posted meanwhile included once it is due; each runs
    // to its end before the next starts, and a call that opens a nested event loop does not let the next
    // start inside it. Returns the wait until the earliest call still waiting; none when nothing waits
    // (or when called from inside a running call: the outer run answers then).
    std::optional<std::chrono::milliseconds> run_due();

  private:
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    std::mutex mutex_;
    std::map<Key, std::function<void()>> queue_;
    std::uint64_t next_seq_ = 0;
    bool running_ = false;  // UI thread only
};

}  // namespace krv::shell

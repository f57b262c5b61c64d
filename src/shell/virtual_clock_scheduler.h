// The UI-thread scheduler of tests: a virtual clock that moves only when the test moves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "shell/scheduler.h"

namespace krv::shell {

// The scheduler of tests: a virtual clock that moves only when the test advances it, so that the
// 100 ms and 200 ms steps are checked without sleeping. Thread-safe; the work runs on the thread
// that advances the clock.
class VirtualClockScheduler : public UiScheduler {
  public:
    void schedule(int delay_ms, std::function<void()> fn) override;
    // Runs everything due up to now + ms in due-time order, equal due times in posting order; work
    // scheduled meanwhile with a due time inside the window runs too. The clock then reads now + ms.
    void advance(int ms);
    // Advances until nothing is pending.
    void run_until_idle();
    std::int64_t now_ms() const;
    std::size_t pending() const;

  private:
    mutable std::mutex mutex_;
    std::int64_t now_ = 0;
    std::uint64_t next_seq_ = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> queue_;
};

}  // namespace krv::shell

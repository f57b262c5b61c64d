// How work reaches the UI thread: the scheduler interface.
#pragma once

#include <functional>

namespace krv::shell {

// Work reaches the UI thread only through this. Callable from any thread, also before the event loop
// runs. Calls with equal due times run in the order posted; each runs to its end before the next.
class UiScheduler {
  public:
    virtual ~UiScheduler() = default;
    virtual void schedule(int delay_ms, std::function<void()> fn) = 0;
};

}  // namespace krv::shell

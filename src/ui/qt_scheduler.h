// Scheduling work on the UI thread through Qt's event loop.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "shell/scheduler.h"

namespace krv::ui {

// The UI-thread scheduler over Qt's event loop. Work waits in a queue ordered by due time and then by
// posting order; a queued call wakes the loop, and a single timer sleeps until the earliest due time.
// Construct it on the UI thread; schedule() may then be called from any thread, also before exec().
class QtUiScheduler : public QObject, public shell::UiScheduler {
  public:
    explicit QtUiScheduler(QObject* parent = nullptr);
    ~QtUiScheduler() override;

    void schedule(int delay_ms, std::function<void()> fn) override;

  private:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    void dispatch();
    void arm_timer();

    std::mutex mutex_;
    std::map<Key, std::function<void()>> queue_;
    std::uint64_t next_seq_ = 0;
    QTimer timer_;
    // A call that opens a nested event loop must not let the next call start inside it.
    bool dispatching_ = false;
};

}  // namespace krv::ui

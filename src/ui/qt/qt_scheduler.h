// Scheduling work on the UI thread through Qt's event loop.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "shell/scheduler.h"
#include "shell/ui_work_queue.h"

namespace krv::ui {

// The UI-thread scheduler over Qt's event loop: a posted call wakes the loop, and a single timer sleeps
// until the earliest due time. Construct it on the UI thread; schedule() may then be called from any
// thread, also before the loop runs.
class QtUiScheduler : public QObject, public shell::UiScheduler {
  public:
    explicit QtUiScheduler(QObject* parent = nullptr);

    void schedule(int delay_ms, std::function<void()> fn) override;

  private:
    void dispatch();

    shell::UiWorkQueue queue_;
    QTimer timer_;
};

}  // namespace krv::ui

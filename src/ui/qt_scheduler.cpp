// The UI-thread scheduler over Qt's event loop.
#include "ui/qt_scheduler.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace krv::ui {

QtUiScheduler::QtUiScheduler(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { dispatch(); });
}

QtUiScheduler::~QtUiScheduler() = default;

void QtUiScheduler::schedule(int delay_ms, std::function<void()> fn) {
    const auto due = Clock::now() + std::chrono::milliseconds(std::max(delay_ms, 0));
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.emplace(Key{due, next_seq_++}, std::move(fn));
    }
    // Queued to this object's thread (the UI thread); it waits in Qt's queue when the loop is not running
    // yet.
    QMetaObject::invokeMethod(
        this, [this] { dispatch(); }, Qt::QueuedConnection);
}

void QtUiScheduler::dispatch() {
    if (dispatching_) {
        return;
    }
    dispatching_ = true;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (queue_.empty() || queue_.begin()->first.first > Clock::now()) {
                break;
            }
            fn = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
        }
        try {
            fn();
        } catch (const std::exception&) {
            // Scheduled work guards the failures it expects. This catches more on purpose: an exception
            // must not unwind through Qt's event loop, which is not exception-safe, and the work queued
            // behind this call must still run.
        }
    }
    dispatching_ = false;
    arm_timer();
}

void QtUiScheduler::arm_timer() {
    Clock::time_point due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (queue_.empty()) {
            timer_.stop();
            return;
        }
        due = queue_.begin()->first.first;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    timer_.start(static_cast<int>(std::max<std::int64_t>(wait, 0)));
}

}  // namespace krv::ui

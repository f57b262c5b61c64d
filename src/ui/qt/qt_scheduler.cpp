// The UI-thread scheduler over Qt's event loop.
#include "ui/qt/qt_scheduler.h"

#include <QMetaObject>

namespace krv::ui {

QtUiScheduler::QtUiScheduler(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { dispatch(); });
}

void QtUiScheduler::schedule(int delay_ms, std::function<void()> fn) {
    queue_.post(delay_ms, std::move(fn));
    // Queued to this object's thread (the UI thread); it waits in Qt's queue when the loop is not running
    // yet.
    QMetaObject::invokeMethod(
        this, [this] { dispatch(); }, Qt::QueuedConnection);
}

void QtUiScheduler::dispatch() {
    if (const auto wait = queue_.run_due()) {
        timer_.start(static_cast<int>(wait->count()));
    } else {
        timer_.stop();
    }
}

}  // namespace krv::ui

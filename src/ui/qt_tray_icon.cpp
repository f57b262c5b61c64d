// The notification icon through Qt's tray icon, and its clicks carried back to the tray window.
#include "ui/qt_tray_icon.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMetaObject>
#include <QMouseEvent>
#include <QThread>

#include <exception>
#include <future>
#include <utility>

#include "platform/system_error.h"

namespace krv::ui {

namespace {

// Runs `fn` on `target`'s thread and waits for it; an exception comes back to the caller. The wait is
// a promise of our own rather than a blocking queued connection, so the hand-over is visible to the
// thread sanitizer, which cannot see inside Qt's own locks.
template <typename Fn>
void run_on_thread_of(QObject* target, Fn fn) {
    if (QThread::currentThread() == target->thread()) {
        fn();
        return;
    }
    std::promise<void> done;
    std::future<void> result = done.get_future();
    QMetaObject::invokeMethod(
        target,
        [&] {
            try {
                fn();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    result.get();
}

}  // namespace

QtNotifyIcon::QtNotifyIcon(platform::TrayHost& tray, std::string icon_path, QObject* parent)
    : QObject(parent), tray_(tray), icon_path_(std::move(icon_path)) {}

QtNotifyIcon::~QtNotifyIcon() = default;

void QtNotifyIcon::add(platform::Hwnd owner, std::uint32_t id, std::uint32_t callback_msg,
                       platform::IconHandle, const std::string& tip) {
    run_on_thread_of(this, [&] { add_here(owner, id, callback_msg, tip); });
}

void QtNotifyIcon::remove(platform::Hwnd, std::uint32_t) {
    run_on_thread_of(this, [&] { remove_here(); });
}

void QtNotifyIcon::add_here(platform::Hwnd owner, std::uint32_t id, std::uint32_t callback_msg,
                            const std::string& tip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        throw platform::SystemError("add_notify_icon", "the desktop has no notification area");
    }
    const QIcon image(QString::fromStdString(icon_path_));
    if (image.isNull()) {
        throw platform::SystemError("add_notify_icon", "cannot load the icon " + icon_path_);
    }
    owner_ = owner;
    id_ = id;
    callback_msg_ = callback_msg;
    icon_ = std::make_unique<QSystemTrayIcon>(image);
    icon_->setToolTip(QString::fromStdString(tip));
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) { on_activated(reason); });
    icon_->show();
    QCoreApplication::instance()->installEventFilter(this);
}

void QtNotifyIcon::remove_here() {
    if (icon_) {
        QCoreApplication::instance()->removeEventFilter(this);
        icon_->hide();
        icon_.reset();
    }
}

void QtNotifyIcon::on_activated(QSystemTrayIcon::ActivationReason reason) {
    // The second press of a quick double click reaches Qt as a double click, not as a press; the
    // notification area reports a release for it all the same, so it acts like any other click.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        post_click(platform::msg::kLButtonUp);
    } else if (reason == QSystemTrayIcon::Context) {
        post_click(platform::msg::kRButtonUp);
    }
}

bool QtNotifyIcon::eventFilter(QObject* watched, QEvent* event) {
    // Qt's XEmbed icon reports nothing for a right-button double click, so a second right click soon
    // after the first would be lost; it is caught here on the icon's own widget.
    if (icon_ && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && watched->isWidgetType() &&
        watched->inherits("QSystemTrayIconSys")) {
        post_click(platform::msg::kRButtonUp);
    }
    return QObject::eventFilter(watched, event);
}

void QtNotifyIcon::post_click(std::int64_t mouse_msg) {
    try {
        tray_.post_message(owner_, callback_msg_, id_, mouse_msg);
    } catch (const platform::SystemError&) {
        // The tray window is gone (its thread ended): the click has nowhere to go.
    }
}

}  // namespace krv::ui

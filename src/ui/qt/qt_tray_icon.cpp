// The notification icon through Qt's tray icon, and its clicks carried back to the tray window.
#include "ui/qt/qt_tray_icon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "platform/system_error.h"
#include "report/trace.h"

namespace krv::ui {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Runs `fn` on `target`'s thread and waits for it; an exception comes back to the caller. The wait is
// a promise of our own rather than a blocking queued connection, so the hand-over is visible to the
// thread sanitizer, which cannot see inside Qt's own locks.
template <typename Fn>
void run_on_thread_of(QObject* target, Fn fn) {
    if (QThread::currentThread() == target->thread()) {
        fn();
        return;
    }
    // Shared with the call: set_value may still be inside the promise when this thread wakes and
    // returns, so the promise must not be a local of this frame.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    QMetaObject::invokeMethod(
        target,
        [&fn, done] {
            try {
                fn();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    result.get();
}

}  // namespace

QtNotifyIcon::QtNotifyIcon(platform::TrayHost& tray, std::string icon_path, QObject* parent)
    : QObject(parent), tray_(tray), icon_path_(std::move(icon_path)) {
    tray_poll_.setInterval(std::chrono::seconds(1));
    QObject::connect(&tray_poll_, &QTimer::timeout, this, [this] { look_for_a_tray(); });
}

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
    if (QIcon(QString::fromStdString(icon_path_)).isNull()) {
        throw platform::SystemError("add_notify_icon", "cannot load the icon " + icon_path_);
    }
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == QLatin1String("xcb");
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    // Asking Qt on Wayland before a host is there would leave it with "no tray" for the whole run.
    const bool tray_now = wayland ? status_notifier_host_present() : QSystemTrayIcon::isSystemTrayAvailable();
    // An X desktop may get its tray later (a panel that starts after the program), and a Wayland session
    // its panel; other platforms (offscreen) never will.
    if (!tray_now && !x11 && !wayland) {
        throw platform::SystemError("add_notify_icon", "the desktop has no notification area");
    }
    owner_ = owner;
    id_ = id;
    callback_msg_ = callback_msg;
    tip_ = tip;
    added_ = true;
    if (tray_now) {
        make_icon();
        show_icon();
    } else if (wayland) {
        wait_for_a_status_notifier_host();
    } else {
        make_icon();
        // Qt's tray tracker says when a tray appears only to an icon already shown in one, so the icon
        // asks: one selection-owner query a second, and only until a tray is there.
        tray_poll_.start();
    }
}

void QtNotifyIcon::make_icon() {
    icon_ = std::make_unique<QSystemTrayIcon>(QIcon(QString::fromStdString(icon_path_)));
    icon_->setToolTip(QString::fromStdString(tip_));
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) { on_activated(reason); });
    QCoreApplication::instance()->installEventFilter(this);
}

void QtNotifyIcon::show_icon() {
    icon_->show();
    report::trace("icon-shown");
}

bool QtNotifyIcon::status_notifier_host_present() {
    // What Qt itself asks before it speaks StatusNotifierItem: the watcher, and a host registered with it.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcherService).value()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().front().value<QDBusVariant>().variant().toBool();
}

void QtNotifyIcon::wait_for_a_status_notifier_host() {
    // A watcher that appears, or one that is there and gets its host: either may be the moment.
    auto watch = std::make_unique<QObject>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* appears =
        new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration, watch.get());
    const auto look = [this] {
        if (!added_ || icon_ || !status_notifier_host_present()) return;
        // Called from one of the watch's own objects: it goes once the call is over.
        host_watch_.release()->deleteLater();
        make_icon();
        show_icon();
    };
    QObject::connect(appears, &QDBusServiceWatcher::serviceRegistered, watch.get(), look);
    auto* host = new BusSignalCall(look, watch.get());
    bus.connect(kWatcherService, kWatcherPath, kWatcherService,
                QStringLiteral("StatusNotifierHostRegistered"), host, SLOT(fire()));
    host_watch_ = std::move(watch);
    // A watcher that came between the first look and the watch being in place.
    look();
}

void QtNotifyIcon::look_for_a_tray() {
    if (!icon_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_poll_.stop();
    // From here a tray that goes and comes back is Qt's own business: it docks the icon again.
    show_icon();
}

void QtNotifyIcon::remove_here() {
    tray_poll_.stop();
    added_ = false;
    host_watch_.reset();
    if (icon_) {
        QCoreApplication::instance()->removeEventFilter(this);
        icon_->hide();
        icon_.reset();
    }
}

void QtNotifyIcon::on_activated(QSystemTrayIcon::ActivationReason reason) {
    // Icons that Qt does not draw itself (a StatusNotifierItem host) report a click here, once the host
    // has decided it was one. The icon Qt draws in an XEmbed tray reports on the press; those clicks are
    // taken from its widget's releases instead (eventFilter), and its presses never get this far.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        post_click(platform::msg::kLButtonUp);
    } else if (reason == QSystemTrayIcon::Context) {
        post_click(platform::msg::kRButtonUp);
    }
}

bool QtNotifyIcon::eventFilter(QObject* watched, QEvent* event) {
    if (!icon_ || !watched->isWidgetType() || !watched->inherits("QSystemTrayIconSys")) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A press is no click: the widget would report it as one at once. The second press of a quick
            // double click is a press like any other; its release clicks again.
            return true;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto* widget = static_cast<QWidget*>(watched);
            // A button pressed on the icon and released away from it is no click.
            if (widget->rect().contains(mouse->position().toPoint())) {
                if (mouse->button() == Qt::LeftButton) {
                    post_click(platform::msg::kLButtonUp);
                } else if (mouse->button() == Qt::RightButton) {
                    post_click(platform::msg::kRButtonUp);
                }
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

void QtNotifyIcon::post_click(std::int64_t mouse_msg) {
    try {
        tray_.post_message(owner_, callback_msg_, id_, mouse_msg);
    } catch (const platform::SystemError&) {
        // The tray window is gone (its thread ended): the click has nowhere to go.
    }
}

}  // namespace krv::ui

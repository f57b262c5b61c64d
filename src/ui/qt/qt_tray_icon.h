// The notification icon, shown through Qt's tray icon on the UI thread: XEmbed on X11, a
// StatusNotifierItem in a Plasma Wayland session.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tray_host.h"

namespace krv::ui {

// A D-Bus signal without arguments (Qt D-Bus connects signals to slots by name) to a call.
class BusSignalCall : public QObject {
    Q_OBJECT

  public:
    BusSignalCall(std::function<void()> call, QObject* parent) : QObject(parent), call_(std::move(call)) {}

  public Q_SLOTS:
    void fire() { call_(); }

  private:
    std::function<void()> call_;
};

// The notification icon as Qt shows it. Qt wants the icon on the UI thread, so calls from the tray
// thread are carried there and wait for the result. A click comes back to the tray window as its
// callback message, the mouse message in lp, as the notification area reports it on Windows: on the
// release of the button over the icon.
//
// Qt looks for a tray only when the icon is shown, and gives up on an icon shown without one. On an X
// desktop without a tray yet (the program started at login before the panel) the icon is accepted all
// the same and shown once a tray is there. On Wayland the notification area is a StatusNotifierWatcher
// on the session bus with a host (the panel) registered; Qt asks for one once per process and keeps the
// answer, so no tray icon is made before one is there: the icon is accepted, and made and shown when
// the watcher says it has a host. Construct it on the UI thread.
class QtNotifyIcon : public QObject, public platform::NotifyIconSink {
  public:
    QtNotifyIcon(platform::TrayHost& tray, std::string icon_path, QObject* parent = nullptr);
    ~QtNotifyIcon() override;

    void add(platform::Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, platform::IconHandle icon,
             const std::string& tip) override;
    void remove(platform::Hwnd owner, std::uint32_t id) override;

    QSystemTrayIcon* icon() const { return icon_.get(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void post_click(std::int64_t mouse_msg);
    void add_here(platform::Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, const std::string& tip);
    void remove_here();
    void on_activated(QSystemTrayIcon::ActivationReason reason);
    // Shows the waiting icon once a tray is there.
    void look_for_a_tray();
    // On Wayland: whether a StatusNotifierWatcher with a host is on the session bus now.
    static bool status_notifier_host_present();
    // On Wayland: makes and shows the icon once a watcher with a host appears on the session bus.
    void wait_for_a_status_notifier_host();
    void make_icon();
    void show_icon();

    platform::TrayHost& tray_;
    std::string icon_path_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    // Whether an icon has been added (and not removed): shown, or waiting for a notification area.
    bool added_ = false;
    std::string tip_;
    // Watches for a StatusNotifierWatcher and its host while the icon waits for one (Wayland).
    std::unique_ptr<QObject> host_watch_;
    platform::Hwnd owner_ = platform::kNoWindow;
    std::uint32_t id_ = 0;
    std::uint32_t callback_msg_ = 0;
    // Runs while the icon waits for a tray.
    QTimer tray_poll_;
};

}  // namespace krv::ui

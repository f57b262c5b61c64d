// The tray host in a KWin session: hidden tray windows with a message loop per thread, hotkeys as
// global shortcuts of KDE's shortcut service (kglobalaccel), the notification icon through the
// program's sink (Qt's StatusNotifierItem).
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kwin/script_bridge.h"
#include "platform/linux/toolkit_icon.h"
#include "platform/tray_host.h"

namespace krv::platform::kwin {

class KWinTray;

// Hears kglobalaccel's globalShortcutPressed for our component, on the bus thread.
class ShortcutReceiver : public QObject {
    Q_OBJECT

  public:
    explicit ShortcutReceiver(KWinTray& tray) : tray_(tray) {}

  public Q_SLOTS:
    void pressed(const QString& component, const QString& action, qlonglong timestamp);

  private:
    KWinTray& tray_;
};

// A Wayland client cannot grab keys; the shortcut service can, and tells the program of a press over
// D-Bus. Each registration is one action of a component of our own. A combination the service gives to
// no one else is ours; one it holds for another component (or another action of ours) is refused, as
// RegisterHotKey refuses it.
//
// The service keeps every action with its keys until it is unregistered, also after its program has
// gone, and writes them to its configuration: a program that ends without unregistering (ours ends at
// once) leaves its keys taken for good. So the component is named after the instance (its state
// folder), not the process, and starts by unregistering whatever actions an earlier run of the same
// instance left in it.
class KWinTray final : public TrayHost {
  public:
    // `component` names our component in the shortcut service: letters, digits and '_'.
    KWinTray(ScriptBridge& bridge, std::string component);
    ~KWinTray() override;

    void set_sink(NotifyIconSink* sink) { icon_.set_sink(sink); }
    std::string icon_path(IconHandle icon) const;
    // Whether `hwnd` is one of our tray windows.
    bool owns(Hwnd hwnd) const;
    // The shortcut service's name of our component.
    const QString& component() const { return component_; }

    Hwnd create_window(const std::string& class_name, const std::string& window_name,
                       WindowProc proc) override;
    void run_message_loop() override;
    void quit_message_loop(Hwnd hwnd) override;
    void destroy_window(Hwnd hwnd) override;
    void post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) override;
    IconHandle load_icon(const std::string& path) override;
    void add_notify_icon(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                         const std::string& tip) override;
    void delete_notify_icon(Hwnd owner, std::uint32_t id) override;
    void register_hotkey(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t virtual_key) override;
    void unregister_hotkey(Hwnd hwnd, int id) override;

    // The process ends now: asks the shortcut service to unregister every hotkey, without waiting for it.
    void unregister_without_waiting() noexcept;

  private:
    friend class ShortcutReceiver;
    struct Message {
        Hwnd hwnd;
        std::uint32_t msg;
        std::uint64_t wp;
        std::int64_t lp;
    };
    struct Hotkey {
        Hwnd hwnd;
        int id;
        std::uint32_t modifiers;
        std::uint32_t virtual_key;
        int qt_key;
        QString action;
    };
    // What one window-owning thread has; guarded by mutex_.
    struct ThreadState {
        std::thread::id owner;
        std::deque<Message> queue;
        bool quit = false;
        bool running = false;
        std::map<Hwnd, WindowProc> windows;
    };
    using Lock = std::unique_lock<std::mutex>;

    // Members ending in _locked need mutex_ held.
    std::shared_ptr<ThreadState> state_of_locked(Hwnd hwnd) const;
    std::shared_ptr<ThreadState> own_state(const char* call, Hwnd hwnd);
    void release_if_unused_locked(const std::shared_ptr<ThreadState>& state);
    void on_pressed(const QString& action);
    QStringList action_id(const QString& action, int id) const;
    void forget(const char* call, const Hotkey& hotkey);
    // Unregisters the actions our component holds from an earlier run.
    void forget_earlier_runs();
    // On the bus thread: registers every hotkey again, with a shortcut service that has just started.
    void register_again();

    ScriptBridge& bridge_;
    QString component_;
    ShortcutReceiver* receiver_ = nullptr;  // lives on the bus thread
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<ThreadState>> threads_;
    std::map<Hwnd, std::shared_ptr<ThreadState>> owners_;
    std::vector<Hotkey> hotkeys_;
    Hwnd next_window_ = 1;
    std::uint64_t next_action_ = 1;
    linux_os::ToolkitIcon icon_;
};

// The Qt key code (with modifiers) of a hotkey combination; nothing for a key the hotkey table never
// produces.
std::optional<int> qt_key_of(std::uint32_t modifiers, std::uint32_t virtual_key);

}  // namespace krv::platform::kwin

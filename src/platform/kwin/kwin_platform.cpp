// The KWin backend's factory: the script bridge, the window API, the desktop service and the tray host.
#include "platform/kwin/kwin_platform.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/kwin/fake_input.h"
#include "platform/kwin/kwin_tray.h"
#include "platform/kwin/kwin_windows.h"

namespace krv::platform::kwin {

namespace {

// The shortcut service's component of an instance: its script's name, in the letters the service keeps
// (it names the component's D-Bus object after it).
std::string component_name(const std::string& script_name) {
    std::string name = script_name;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) c = '_';
    }
    return name;
}

class KWinPlatformImpl final : public KWinPlatform {
  public:
    explicit KWinPlatformImpl(const BridgeOptions& options)
        : bridge_(options),
          tray_(bridge_, component_name(options.script_name)),
          keys_(options.wayland_display),
          windows_(bridge_, tray_, keys_),
          desktops_(bridge_, windows_) {}

    Platform platform() override { return Platform{windows_, desktops_, tray_}; }
    void set_notify_icon_sink(NotifyIconSink* sink) override { tray_.set_sink(sink); }
    Hwnd own_window_handle(const ToolkitWindow& window) override {
        try {
            return windows_.own_window(window.title);
        } catch (const SystemError&) {
            return kNoWindow;  // as for a window the system does not show: the caller's call then fails
        }
    }
    void release_before_exit() noexcept override {
        // The shortcut service keeps a gone program's hotkeys, and KWin its script (until the script
        // notices); both are asked to let go, and the bus has the requests before the process ends.
        tray_.unregister_without_waiting();
        bridge_.unload_without_waiting();
        bridge_.flush_to_bus();
    }
    std::string icon_path(IconHandle icon) const override { return tray_.icon_path(icon); }
    int plasma_version() const override { return bridge_.plasma_version(); }
    Hwnd active_window() override { return windows_.active_window(); }
    std::uint64_t events() const override { return bridge_.events(); }
    std::uint64_t wait_for_event_after(std::uint64_t seen,
                                       std::chrono::steady_clock::time_point until) const override {
        return bridge_.wait_for_event_after(seen, until);
    }
    std::string shortcut_component() const override { return tray_.component().toStdString(); }
    std::string bus_name() const override { return bridge_.bus_name().toStdString(); }

  private:
    ScriptBridge bridge_;
    KWinTray tray_;
    FakeInput keys_;
    KWinWindows windows_;
    KWinDesktops desktops_;
};

}  // namespace

std::unique_ptr<KWinPlatform> make_kwin_platform(BridgeOptions options) {
    return std::make_unique<KWinPlatformImpl>(options);
}

bool kwin_on_session_bus() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin")).value();
}

}  // namespace krv::platform::kwin

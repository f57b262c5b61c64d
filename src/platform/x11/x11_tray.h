// The tray host on X11: hidden tray windows with a message loop per thread, hotkeys as key grabs on
// the root, and the notification icon through the program's sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/toolkit_icon.h"
#include "platform/tray_host.h"
#include "platform/x11/connection.h"

namespace krv::platform::x11 {

// The tray host. Each thread that creates a window gets its own X connection: its key grabs and
// its message loop never wait behind another thread's requests, and the API connection's mutex is
// never held while a window procedure runs.
class X11Tray final : public TrayHost {
  public:
    explicit X11Tray(std::optional<std::string> display);
    ~X11Tray() override;

    void set_sink(NotifyIconSink* sink) { icon_.set_sink(sink); }
    std::string icon_path(IconHandle icon) const;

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

  private:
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
        xcb_keycode_t keycode;
        std::uint16_t x_modifiers;
    };
    // What one window-owning thread has. `conn`, `hotkeys` and the X side belong to that thread;
    // `queue`, `quit` and `windows` are guarded by the host's mutex.
    struct ThreadState {
        std::thread::id owner;
        std::unique_ptr<Connection> conn;
        int wake_fd = -1;
        std::deque<Message> queue;
        bool quit = false;
        bool running = false;
        std::map<Hwnd, WindowProc> windows;
        std::vector<Hotkey> hotkeys;
        std::set<xcb_keycode_t> keys_down;  // the X side: pressed and not released since
        ~ThreadState();
    };
    using Lock = std::lock_guard<std::mutex>;

    // Members ending in _locked need mutex_ held (the backend's convention, see ApiCore).
    std::shared_ptr<ThreadState> state_of_locked(Hwnd hwnd);
    std::shared_ptr<ThreadState> own_state(const char* call, Hwnd hwnd);  // owner thread only
    void wake(const ThreadState& state);
    void dispatch_key(ThreadState& state, const xcb_key_press_event_t& event);
    void ungrab(ThreadState& state, const Hotkey& hotkey);
    void release_if_unused_locked(const std::shared_ptr<ThreadState>& state);

    std::optional<std::string> display_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ThreadState>> threads_;
    std::map<Hwnd, std::shared_ptr<ThreadState>> owners_;
    linux_os::ToolkitIcon icon_;
};

}  // namespace krv::platform::x11

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual_desktops.h"
#include "platform/window_api.h"
#include "platform/x11/connection.h"

namespace krv::platform::x11 {

// The window API and the desktop service over one connection. Every public call holds the
// connection's mutex for its whole length, so calls from several threads take turns.
class X11Api final : public WindowApi, public VirtualDesktopService {
  public:
    explicit X11Api(const char* display);

    // WindowApi
    void enum_windows(const std::function<bool(Hwnd)>& visit) override;
    bool is_window(Hwnd hwnd) override;
    bool is_window_visible(Hwnd hwnd) override;
    bool is_iconic(Hwnd hwnd) override;
    Hwnd get_parent(Hwnd hwnd) override;
    std::string get_window_text(Hwnd hwnd) override;
    std::string get_class_name(Hwnd hwnd) override;
    bool is_shell_window(Hwnd hwnd) override;
    ProcessId get_window_process_id(Hwnd hwnd) override;
    std::string get_process_image_path(ProcessId pid) override;
    Rect get_window_rect(Hwnd hwnd) override;
    void set_window_pos(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) override;
    void show_window(Hwnd hwnd, ShowCommand command) override;
    void set_foreground_window(Hwnd hwnd) override;
    void bring_window_to_top(Hwnd hwnd) override;
    Size virtual_screen_size() override;
    Size primary_screen_size() override;
    ProcessId current_process_id() override;
    void send_key_event(std::uint32_t virtual_key, bool key_up) override;
    void set_app_identity(const std::string& identity) override;
    std::vector<WindowSnapshot> snapshot_windows() override;

    // VirtualDesktopService
    std::vector<Desktop> list_desktops() override;
    Desktop current_desktop() override;
    void switch_to_desktop(const Desktop& desktop) override;
    std::string window_desktop_id(Hwnd hwnd) override;
    bool is_window_pinned(Hwnd hwnd) override;
    void pin_window(Hwnd hwnd) override;
    void unpin_window(Hwnd hwnd) override;
    void move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) override;
    std::vector<std::optional<WindowDesktop>> window_desktops(const std::vector<Hwnd>& hwnds) override;

    std::uint64_t round_trips() const;

  private:
    using Lock = std::lock_guard<std::mutex>;
    using PropertyReply = XPtr<xcb_get_property_reply_t>;

    xcb_get_property_cookie_t request_property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                               std::uint32_t max_words = 1u << 16);
    PropertyReply property(const char* call, xcb_get_property_cookie_t cookie);
    std::vector<xcb_window_t> stacking_bottom_to_top();
    std::vector<xcb_window_t> client_list();
    std::uint32_t wm_desktop(const char* call, xcb_window_t w);
    std::uint32_t root_cardinal(const char* call, xcb_atom_t atom);
    bool iconic_locked(const char* call, xcb_window_t w);
    bool iconic_from(const xcb_get_property_reply_t* net_state, const xcb_get_property_reply_t* wm_state,
                     const xcb_get_property_reply_t* desktop, std::optional<std::uint32_t> current) const;
    bool shell_type_from(const xcb_get_property_reply_t* window_type) const;
    Rect window_rect_locked(const char* call, xcb_window_t w);

    // Desktop ids: index plus a generation that changes when the desktop count drops below the index.
    int desktop_count_locked(const char* call);
    std::string desktop_id(std::uint32_t index) const;
    std::uint32_t desktop_index(const char* call, const Desktop& desktop);
    std::vector<Desktop> list_desktops_locked();
    // Asks the manager to put the window on desktop `index` (kAllDesktops: pin) and waits for it.
    void put_on_desktop(const char* call, xcb_window_t w, std::uint32_t index);

    // Makes the API connection hear the window's structure and property changes (for waits).
    void watch(const char* call, xcb_window_t w);
    // Reads events; notes desktop-count changes.
    void drain_events();
    void handle_event(const xcb_generic_event_t& event);
    // Re-evaluates `done` whenever the server reports something, until it holds or `timeout` passed.
    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));
    // The start of every call on one window: checks the handle, takes the connection, reads what the
    // server reported meanwhile and, for calls that wait for the manager, listens to the window.
    enum class Watch { kNo, kYes };
    struct WindowCall {
        std::unique_lock<std::mutex> lock;
        xcb_window_t w;
    };
    WindowCall enter(const char* call, Hwnd hwnd, Watch watching = Watch::kNo);

    mutable std::mutex mutex_;
    Connection conn_;
    bool desktop_count_dirty_ = true;
    int desktop_count_ = 0;
    std::vector<std::uint64_t> desktop_generation_;
    std::string host_name_;  // for WM_CLIENT_MACHINE
};

}  // namespace krv::platform::x11

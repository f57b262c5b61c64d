// The window API on X11: top-level windows through EWMH and ICCCM properties, changes through the
// window manager, keys through XTest, screens through RandR.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_api.h"
#include "platform/x11/api_core.h"

namespace krv::platform::x11 {

// Every call takes the API connection's lock for its exchanges with the server and releases it
// while it waits for the window manager (see ApiCore).
class X11Api final : public WindowApi {
  public:
    explicit X11Api(ApiCore& core) : core_(core) {}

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
    Hwnd foreground_window() override;
    // XQueryKeymap against the server's modifier mapping.
    std::uint32_t held_modifiers() override;
    // XTest, every event sent before the one wait for the answers.
    void send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) override;
    void set_app_identity(const std::string& identity) override;
    std::vector<WindowSnapshot> snapshot_windows() override;
    std::vector<bool> set_window_positions(const std::vector<WindowPos>& requests) override;

  private:
    std::vector<xcb_window_t> stacking_bottom_to_top_locked(const char* call);
    bool iconic_locked(const char* call, xcb_window_t w);
    Rect window_rect_locked(const char* call, xcb_window_t w);
    // Asks the manager to activate the window and waits until it reports it active; false when it
    // did not within the patience.
    bool activate(ApiCore::Lock& lock, const char* call, xcb_window_t w);
    // Asks the manager to move and size the window (NorthWest gravity) given its frame extents
    // (left, right, top, bottom); nothing is waited for.
    // The requests of `run` (positions in `requests`) with one wait for their frames and one for the
    // manager; marks in `done` those carried out.
    void send_together(const std::vector<WindowPos>& requests, const std::vector<std::size_t>& run,
                       std::vector<bool>& done);
    void request_move_resize_locked(xcb_window_t w, const std::vector<int>& extents, int x, int y, int cx,
                                    int cy, bool move, bool size);

    ApiCore& core_;
};

}  // namespace krv::platform::x11

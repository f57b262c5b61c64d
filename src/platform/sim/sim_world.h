// The simulated platform: an in-memory desktop with logs and injectable faults, for tests and the demo.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace krv::sim {

using platform::Hwnd;
using platform::IconHandle;
using platform::ProcessId;
using platform::Rect;
using platform::Size;

// What a test gives to open a window. An empty desktop_id means the desktop shown at that moment.
struct WindowSpec {
    std::string title;
    std::string class_name = "SimApp";
    ProcessId pid = 0;
    Rect rect{100, 100, 740, 580};
    Hwnd owner = platform::kNoWindow;
    bool visible = true;
    bool minimized = false;
    std::string desktop_id;
    bool pinned = false;
    bool shell = false;  // a panel or desktop window of the shell itself
    // The handle of a window that has closed, given to this one as X servers hand out ids again;
    // kNoWindow: a handle never used before.
    Hwnd reuse = platform::kNoWindow;
};

// A window as the world holds it, for assertions.
struct WindowState {
    Hwnd hwnd = platform::kNoWindow;
    std::string title;
    std::string class_name;
    ProcessId pid = 0;
    Rect rect;
    Hwnd owner = platform::kNoWindow;
    bool visible = true;
    bool minimized = false;
    std::string desktop_id;
    bool pinned = false;
    bool shell = false;
};

// One changing call made on the world: "set_window_pos", "show_window", "set_foreground_window",
// "bring_window_to_top", "move_window_to_desktop", "pin_window", "unpin_window", "switch_to_desktop",
// "add_notify_icon", "delete_notify_icon", "register_hotkey", "unregister_hotkey", "destroy_window".
// Failed calls are logged too, with ok false. `detail` holds the arguments in a readable form,
// e.g. "10,20,0,0,flags=0x15" for set_window_pos or the desktop id for desktop calls.
struct CallRecord {
    std::string call;
    Hwnd hwnd = platform::kNoWindow;
    std::string detail;
    bool ok = true;
};

// One synthesized key event; a chord logs its events together.
struct KeyEvent {
    std::uint32_t virtual_key = 0;
    bool key_up = false;
    Hwnd focus = platform::kNoWindow;  // the foreground window when the event was sent
    std::uint32_t held = 0;            // the modifiers the user held down then (mod:: flags)
};

struct NotifyIcon {
    Hwnd owner = platform::kNoWindow;
    std::uint32_t id = 0;
    std::uint32_t callback_msg = 0;
    IconHandle icon = 0;
    std::string tip;
};

struct Hotkey {
    Hwnd hwnd = platform::kNoWindow;
    int id = 0;
    std::uint32_t modifiers = 0;
    std::uint32_t virtual_key = 0;
};

// An in-memory desktop: windows in Z order, processes, virtual desktops, the screen, the tray host
// and hotkeys, with a log of every changing call and injectable faults. Deterministic and safe from
// any thread. It keeps the same contract as the real backends (tests/platform proves it).
class SimWorld : public platform::WindowApi,
                 public platform::VirtualDesktopService,
                 public platform::TrayHost {
  public:
    // Starts with one desktop (unnamed), the screen 1920x1080, and the program's own process.
    SimWorld();
    ~SimWorld() override;

    platform::Platform platform() { return {*this, *this, *this}; }

    // --- building the world ---
    ProcessId add_process(const std::string& image_path);
    // A process whose image path cannot be read (an elevated process, seen from outside).
    ProcessId add_unreadable_process();
    ProcessId own_process_id() const;

    // Opens a window on top of the Z order.
    Hwnd add_window(const WindowSpec& spec);
    void close_window(Hwnd hwnd);
    void set_title(Hwnd hwnd, const std::string& title);
    void set_visible(Hwnd hwnd, bool visible);
    void set_minimized(Hwnd hwnd, bool minimized);
    void set_rect(Hwnd hwnd, const Rect& rect);
    void raise(Hwnd hwnd);
    // Moves or pins a window as the user would, without logging a call.
    void place_on_desktop(Hwnd hwnd, const std::string& desktop_id);
    void set_pinned(Hwnd hwnd, bool pinned);
    std::optional<WindowState> window(Hwnd hwnd) const;
    std::optional<Hwnd> foreground() const;
    // The user (or another program) gives this window the foreground, without a call of ours.
    void take_foreground(Hwnd hwnd);
    // The user holds these modifier keys (mod:: flags) down, or lets them go.
    void hold_modifiers(std::uint32_t modifiers);
    void release_modifiers(std::uint32_t modifiers);

    // Returns the new desktop's id; ids are never reused.
    std::string add_desktop(const std::string& name = "");
    // Replaces every desktop by a new one with a new id, keeping count, order and names, and moves
    // each window to the new desktop at its old position (as when the system recreates its desktops).
    void recreate_desktops();
    void set_current_desktop(const std::string& id);
    std::string current_desktop_id() const;
    // The id that window_desktop_id reports for a pinned window; never a listed desktop.
    static constexpr const char* kPinnedDesktopId = "pinned";
    // While false every desktop operation throws, as when the service is missing.
    void set_desktop_service_available(bool available);

    void set_virtual_screen_size(Size size);
    void set_primary_screen_size(Size size);

    // --- tray and hotkeys ---
    void set_notification_area_accepts(bool accepts);
    std::vector<NotifyIcon> notify_icons() const;
    // Posts the icon's callback message with lp = mouse_msg (msg::kLButtonUp, msg::kRButtonUp, ...) to
    // its owner window. Returns false when there is no icon.
    bool click_notify_icon(std::uint32_t mouse_msg);
    // A press of a combination: posts msg::kHotkey to the window that registered it. Returns false
    // when nobody (or another program) holds it.
    bool press_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key);
    // Another program holds this combination: registering it fails.
    void hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key);
    std::vector<Hotkey> registered_hotkeys() const;

    // --- logs ---
    std::vector<CallRecord> calls() const;
    // Calls of one kind (e.g. "set_window_pos"), in order.
    std::vector<CallRecord> calls(const std::string& call) const;
    void clear_calls();
    std::vector<KeyEvent> key_events() const;

    // --- faults ---
    // Makes the named operation (the interface method's name, e.g. "get_window_rect",
    // "window_desktop_id", "enum_windows", "list_desktops", "load_icon") throw for `hwnd`, or for
    // every window when hwnd is 0. Stays until clear_faults.
    void fail_call(const std::string& call, Hwnd hwnd = platform::kNoWindow);
    // The next enumerations throw after visiting k windows.
    void fail_enumeration_after(std::size_t k);
    // During the next enumeration, `victim` closes right after k windows have been visited.
    void close_during_enumeration(Hwnd victim, std::size_t after_k);
    void clear_faults();

    // --- WindowApi ---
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
    void show_window(Hwnd hwnd, platform::ShowCommand command) override;
    void set_foreground_window(Hwnd hwnd) override;
    void bring_window_to_top(Hwnd hwnd) override;
    Size virtual_screen_size() override;
    Size primary_screen_size() override;
    ProcessId current_process_id() override;
    Hwnd foreground_window() override;
    std::uint32_t held_modifiers() override;
    // Logs the chord's events; the modifiers it pressed are up again afterwards.
    void send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) override;
    void set_app_identity(const std::string& identity) override;

    // --- VirtualDesktopService ---
    std::vector<platform::Desktop> list_desktops() override;
    platform::Desktop current_desktop() override;
    void switch_to_desktop(const platform::Desktop& desktop) override;
    std::string window_desktop_id(Hwnd hwnd) override;
    bool is_window_pinned(Hwnd hwnd) override;
    void pin_window(Hwnd hwnd) override;
    void unpin_window(Hwnd hwnd) override;
    void move_window_to_desktop(Hwnd hwnd, const platform::Desktop& desktop) override;

    // --- TrayHost ---
    Hwnd create_window(const std::string& class_name, const std::string& window_name,
                       platform::WindowProc proc) override;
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
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace krv::sim

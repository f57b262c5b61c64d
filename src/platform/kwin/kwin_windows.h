// The window API and the desktop service over KWin: requests to the program's KWin script and KWin's
// own /VirtualDesktopManager.
#pragma once

#include <QJsonObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/kwin/fake_input.h"
#include "platform/kwin/script_bridge.h"
#include "platform/virtual_desktops.h"
#include "platform/window_api.h"

namespace krv::platform::kwin {

class KWinTray;

// One window as the script reports it.
struct WindowRecord {
    Hwnd hwnd = kNoWindow;
    std::string title;
    std::string class_name;
    ProcessId pid = 0;
    Rect rect;
    bool minimised = false;
    bool visible = false;
    bool shell = false;
    Hwnd owner = kNoWindow;
    bool pinned = false;
    std::optional<std::string> desktop_id;  // Plasma 6 names the desktop
    int desktop_number = 0;                 // Plasma 5.27 numbers it (1-based)
};

// Handles as the script writes them (hexadecimal text) and back.
Hwnd handle_from_text(const QString& text);
QString handle_text(Hwnd hwnd);

// Every call is one request to the script (a few for a batch), so each answer is KWin's state at that
// moment. The tray host's windows are windows too (is_window), though KWin never sees them.
class KWinWindows final : public WindowApi {
  public:
    KWinWindows(ScriptBridge& bridge, const KWinTray& tray, FakeInput& keys)
        : bridge_(bridge), tray_(tray), keys_(keys) {}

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
    std::uint32_t held_modifiers() override;
    void send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) override;
    void set_app_identity(const std::string& identity) override;
    std::vector<WindowSnapshot> snapshot_windows() override;
    std::vector<bool> set_window_positions(const std::vector<WindowPos>& requests) override;

    // Every window KWin manages, topmost first.
    std::vector<WindowRecord> list(const char* call);
    // One window; throws SystemError naming `call` when it does not exist (handle 0 included).
    WindowRecord window(const char* call, Hwnd hwnd);
    // The active window; 0 when there is none.
    Hwnd active_window();
    // This process's own top-level window of this title (no owner, an ordinary window), as KWin knows it:
    // a Wayland client's window ids mean nothing to KWin. 0 while KWin shows none.
    Hwnd own_window(const std::string& title);

  private:
    QJsonObject place_request(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) const;

    ScriptBridge& bridge_;
    const KWinTray& tray_;
    FakeInput& keys_;
};

// The Linux input code (a US keyboard's) of a key a chord may hold: the modifiers' keys (Ctrl, Alt, Shift,
// the left Windows key as Meta), Tab, the digits and the letters A to Z; nothing for any other key.
std::optional<std::uint32_t> input_code_of(std::uint32_t virtual_key);

// A chord's strokes in the order they are typed: the modifiers' keys down in kModifierKeys order, the key
// down and up, the modifiers' keys up in the reverse order. Throws SystemError naming `call` for a key
// without an input code.
std::vector<KeyStroke> chord_strokes(const char* call, std::uint32_t modifiers, std::uint32_t virtual_key);

// KWin's desktops through /VirtualDesktopManager (ids are KWin's own, stable while a desktop exists);
// a window's desktop through the script. A pinned window reports kPinnedDesktopId.
class KWinDesktops final : public VirtualDesktopService {
  public:
    static constexpr const char* kPinnedDesktopId = "all desktops";

    KWinDesktops(ScriptBridge& bridge, KWinWindows& windows) : bridge_(bridge), windows_(windows) {}

    std::vector<Desktop> list_desktops() override;
    Desktop current_desktop() override;
    void switch_to_desktop(const Desktop& desktop) override;
    std::string window_desktop_id(Hwnd hwnd) override;
    bool is_window_pinned(Hwnd hwnd) override;
    void pin_window(Hwnd hwnd) override;
    void unpin_window(Hwnd hwnd) override;
    void move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) override;
    std::vector<std::optional<WindowDesktop>> window_desktops(const std::vector<Hwnd>& hwnds) override;

  private:
    std::vector<Desktop> list(const char* call);
    QVariant property(const char* call, const QString& name);
    std::optional<std::string> id_of(const WindowRecord& w, const std::vector<Desktop>& desktops) const;
    Desktop listed(const char* call, const Desktop& desktop);

    ScriptBridge& bridge_;
    KWinWindows& windows_;
};

}  // namespace krv::platform::kwin

// The window API interface: top-level windows, their processes, the screen and synthesized keys.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

#include "platform/types.h"

namespace krv::platform {

// What a listing reads of one window, gathered in one pass (see WindowApi::snapshot_windows).
struct WindowSnapshot {
    Hwnd hwnd = kNoWindow;
    bool visible = false;
    bool iconic = false;
    Hwnd parent = kNoWindow;
    std::string title;
    std::string class_name;
    bool shell = false;                     // see WindowApi::is_shell_window
    std::optional<ProcessId> pid;           // absent when the window names no process
    std::optional<std::string> image_path;  // absent when it cannot be read
    Rect rect;
};

// One window's set_window_pos in a batch (see WindowApi::set_window_positions).
struct WindowPos {
    Hwnd hwnd = kNoWindow;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    unsigned flags = 0;
};

// The top-level windows of the desktop, the processes behind them, the screen, and synthesized keys.
//
// Every call is safe from any thread. Text is UTF-8. A rectangle is the window's outer rectangle in the
// system's own terms, the one it takes back unchanged: set_window_pos to (x, y, w, h) and get_window_rect
// afterwards gives (x, y, x + w, y + h), so layout files restore exactly where they were written. On
// Windows that is GetWindowRect's, invisible resize borders included (on Windows 10 and 11 a few pixels
// wider and taller than the frame the user sees); on X11 the frame the window manager draws.
// Queries on handle 0 or on a window that no longer exists throw SystemError, except is_window,
// which answers false.
class WindowApi {
  public:
    virtual ~WindowApi() = default;

    // Calls `visit` for every top-level window in Z order, topmost first, until it returns false.
    // Throws SystemError when the enumeration itself fails; windows visited before stay visited.
    virtual void enum_windows(const std::function<bool(Hwnd)>& visit) = 0;

    virtual bool is_window(Hwnd hwnd) = 0;
    virtual bool is_window_visible(Hwnd hwnd) = 0;
    virtual bool is_iconic(Hwnd hwnd) = 0;
    // The owner of an owned window or the parent of a child window; 0 for an unowned top-level window.
    virtual Hwnd get_parent(Hwnd hwnd) = 0;
    virtual std::string get_window_text(Hwnd hwnd) = 0;
    virtual std::string get_class_name(Hwnd hwnd) = 0;
    // Whether the window is part of the desktop shell itself (a panel, dock or desktop background)
    // rather than an application's window. Where the shell is recognised by window class alone, as on
    // Windows, the default answer is enough.
    virtual bool is_shell_window(Hwnd hwnd);
    virtual ProcessId get_window_process_id(Hwnd hwnd) = 0;
    // Full path of the process's executable; throws when it cannot be read (for example an elevated
    // process, or one that has ended).
    virtual std::string get_process_image_path(ProcessId pid) = 0;
    virtual Rect get_window_rect(Hwnd hwnd) = 0;

    // SetWindowPos without a z-order partner: `flags` from swp::; kNoMove ignores x and y, kNoSize
    // ignores cx and cy. Without kNoZOrder the window goes to the top; without kNoActivate it is also
    // activated, but the desktop shown never changes for it. Returns once the system has acted on the
    // request: the rectangle is then where the system put the window, which may bound its size. It never
    // waits long for the window's own program (on Windows it must answer): one that does not answer makes
    // the call fail. So do show_window and bring_window_to_top.
    virtual void set_window_pos(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) = 0;
    virtual void show_window(Hwnd hwnd, ShowCommand command) = 0;
    // Makes the window the one that receives the keyboard, with the system's own remedies where it guards
    // that; throws SystemError when the window is not the foreground window afterwards.
    virtual void set_foreground_window(Hwnd hwnd) = 0;
    virtual void bring_window_to_top(Hwnd hwnd) = 0;

    // The rectangle that bounds all monitors; read afresh on every call.
    virtual Size virtual_screen_size() = 0;
    virtual Size primary_screen_size() = 0;
    virtual ProcessId current_process_id() = 0;

    // The window that receives the keyboard's input now (GetForegroundWindow, _NET_ACTIVE_WINDOW);
    // kNoWindow when none does.
    virtual Hwnd foreground_window() = 0;
    // The modifier keys (mod:: flags) held down now, as the keyboard reports them: the user's and any
    // synthesized ones alike.
    virtual std::uint32_t held_modifiers() = 0;
    // A key chord into the system's input stream as one batch: the modifiers (mod:: flags) down, the key
    // down and up, the modifiers up. It goes to whichever window has the keyboard then. Throws
    // SystemError when the system did not take all of it, for example when it keeps a program's input
    // away from an elevated window; a key that went down is released again.
    virtual void send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) = 0;

    // The process's application identity; failures are the caller's to ignore.
    virtual void set_app_identity(const std::string& identity) = 0;

    // Every top-level window in Z order, topmost first, with what a listing reads of it. A window
    // that closes meanwhile is left out. The default asks window by window; a backend whose calls
    // are round trips to a server overrides it to send all queries before collecting the answers.
    virtual std::vector<WindowSnapshot> snapshot_windows();

    // set_window_pos of each request, in the order given, as if called one after another; returns, for
    // each, whether it was carried out (false where set_window_pos would have thrown: a closed window,
    // handle 0). Returns once the system has acted on all of them. The default calls set_window_pos
    // request by request; a backend whose calls wait for a server overrides it to send every request
    // before it waits, once.
    virtual std::vector<bool> set_window_positions(const std::vector<WindowPos>& requests);
};

inline bool WindowApi::is_shell_window(Hwnd /*hwnd*/) {
    return false;
}

inline std::vector<WindowSnapshot> WindowApi::snapshot_windows() {
    std::vector<Hwnd> handles;
    enum_windows([&](Hwnd hwnd) {
        handles.push_back(hwnd);
        return true;
    });
    std::vector<WindowSnapshot> result;
    for (Hwnd hwnd : handles) {
        try {
            WindowSnapshot s;
            s.hwnd = hwnd;
            s.visible = is_window_visible(hwnd);
            s.iconic = is_iconic(hwnd);
            s.parent = get_parent(hwnd);
            s.title = get_window_text(hwnd);
            s.class_name = get_class_name(hwnd);
            s.shell = is_shell_window(hwnd);
            s.rect = get_window_rect(hwnd);
            try {
                s.pid = get_window_process_id(hwnd);
                s.image_path = get_process_image_path(*s.pid);
            } catch (const SystemError&) {
                // A process that cannot be read leaves the fields absent, as documented.
            }
            result.push_back(std::move(s));
        } catch (const SystemError&) {
            // The window closed during the pass: it is no longer part of the listing.
        }
    }
    return result;
}

inline std::vector<bool> WindowApi::set_window_positions(const std::vector<WindowPos>& requests) {
    std::vector<bool> done;
    done.reserve(requests.size());
    for (const WindowPos& r : requests) {
        try {
            set_window_pos(r.hwnd, r.x, r.y, r.cx, r.cy, r.flags);
            done.push_back(true);
        } catch (const SystemError&) {
            done.push_back(false);
        }
    }
    return done;
}

}  // namespace krv::platform

// The virtual-desktop service interface: the desktops, the shown one, and where each window lives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

#include "platform/types.h"

namespace krv::platform {

// A virtual desktop. `id` is opaque and stable while the desktop exists; `number` is its 1-based
// position in the system's order; `name` is empty when the user gave none.
struct Desktop {
    std::string id;
    int number = 0;
    std::string name;
    friend bool operator==(const Desktop&, const Desktop&) = default;
};

// Where one window lives (see VirtualDesktopService::window_desktops).
struct WindowDesktop {
    std::string id;  // as window_desktop_id reports it
    bool pinned = false;
    friend bool operator==(const WindowDesktop&, const WindowDesktop&) = default;
};

// The system's virtual desktops. Every operation may throw SystemError (closed window, handle 0,
// a window without a desktop, or the service being unavailable). Safe from any thread.
class VirtualDesktopService {
  public:
    virtual ~VirtualDesktopService() = default;

    virtual std::vector<Desktop> list_desktops() = 0;
    virtual Desktop current_desktop() = 0;
    virtual void switch_to_desktop(const Desktop& desktop) = 0;
    // A pinned window reports an id that is not one of the listed desktops.
    virtual std::string window_desktop_id(Hwnd hwnd) = 0;
    virtual bool is_window_pinned(Hwnd hwnd) = 0;
    virtual void pin_window(Hwnd hwnd) = 0;
    virtual void unpin_window(Hwnd hwnd) = 0;
    virtual void move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) = 0;

    // window_desktop_id and is_window_pinned of many windows at once, in the order given; absent
    // where either fails. The default asks window by window; a backend whose calls are round trips
    // to a server overrides it.
    virtual std::vector<std::optional<WindowDesktop>> window_desktops(const std::vector<Hwnd>& hwnds);
};

inline std::vector<std::optional<WindowDesktop>> VirtualDesktopService::window_desktops(
    const std::vector<Hwnd>& hwnds) {
    std::vector<std::optional<WindowDesktop>> result;
    result.reserve(hwnds.size());
    for (Hwnd hwnd : hwnds) {
        try {
            result.push_back(WindowDesktop{window_desktop_id(hwnd), is_window_pinned(hwnd)});
        } catch (const SystemError&) {
            result.push_back(std::nullopt);
        }
    }
    return result;
}

}  // namespace krv::platform

#pragma once

#include <string>
#include <vector>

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
};

}  // namespace krv::platform

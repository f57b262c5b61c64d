#include "placement/record_desktop.h"

#include <exception>

namespace krv::placement {

void move_to_record_desktop(platform::VirtualDesktopService& vds,
                            const std::vector<desktops::Desktop>& desktops, platform::Hwnd hwnd,
                            const inventory::WindowData& record) {
    // A pinned window shows on every desktop and reports none of them as its own; moving it would only
    // unpin it for the pinned-state step to pin again.
    if (record.is_pinned) return;
    try {
        if (!record.desktop_id || vds.window_desktop_id(hwnd) == *record.desktop_id) return;
        if (auto desktop = desktops::find_by_id(desktops, *record.desktop_id)) {
            vds.move_window_to_desktop(hwnd, *desktop);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace krv::placement

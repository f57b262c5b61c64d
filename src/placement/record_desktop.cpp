// Moving a window to the desktop its remembered record names.
#include "placement/record_desktop.h"

#include "platform/system_error.h"

namespace krv::placement {

bool move_to_record_desktop(platform::VirtualDesktopService& vds, const inventory::WindowManager& wm,
                            platform::Hwnd hwnd, const inventory::WindowData& record,
                            const std::string* current_id) {
    // A pinned window shows on every desktop and reports none of them as its own; moving it would only
    // unpin it for the pinned-state step to pin again.
    if (record.is_pinned || !record.desktop_id) return false;
    try {
        if ((current_id ? *current_id : vds.window_desktop_id(hwnd)) == *record.desktop_id) return false;
        if (const auto desktop = wm.find_desktop(*record.desktop_id)) {
            vds.move_window_to_desktop(hwnd, *desktop);
            return true;
        }
    } catch (const platform::SystemError&) {
        // The window stays where it is.
    }
    return false;
}

}  // namespace krv::placement

// Moving a window to the desktop its remembered record names, shared by the restore and new-window placement.
#pragma once

#include <string>

#include "inventory/window_data.h"
#include "inventory/window_manager.h"
#include "platform/virtual_desktops.h"

namespace krv::placement {

// Moves the window to the record's desktop when the record names one that still exists (in wm.desktops()),
// the window is elsewhere and the record is not pinned. A failure of the desktop service leaves the window
// where it is: the caller places it there all the same.
// Returns whether it moved the window. `current_id`, when given, is the window's desktop as read a moment
// ago (VirtualDesktopService::window_desktops), so that the check costs no call of its own.
bool move_to_record_desktop(platform::VirtualDesktopService& vds, const inventory::WindowManager& wm,
                            platform::Hwnd hwnd, const inventory::WindowData& record,
                            const std::string* current_id = nullptr);

}  // namespace krv::placement

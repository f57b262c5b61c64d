#pragma once

#include <vector>

#include "desktops/desktops.h"
#include "inventory/window_data.h"

namespace krv::placement {

// Moves the window to the record's desktop when the record names one that still exists, the window is
// elsewhere and the record is not pinned. A failure leaves the window where it is: the caller places it there
// all the same.
void move_to_record_desktop(platform::VirtualDesktopService& vds,
                            const std::vector<desktops::Desktop>& desktops, platform::Hwnd hwnd,
                            const inventory::WindowData& record);

}  // namespace krv::placement

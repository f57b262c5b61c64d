// New-window placement: gives a window that has just opened its remembered place.
#pragma once

#include "inventory/window_manager.h"
#include "platform/platform.h"
#include "shell/scheduler.h"

namespace krv::placement {

// Gives a newly opened window its remembered place. The record is the first of wm.saved_settings, in
// file order, of the window's process whose title is empty or equal to the window's. The window is
// moved to the record's desktop and pinned if the record says so (never unpinned); 200 ms later the
// placement step moves and then sizes it, reading the rectangle from the matched record then.
// Never throws.
void apply_settings_to_new_window(platform::WindowApi& api, platform::VirtualDesktopService& vds,
                                  inventory::WindowManager& wm, shell::UiScheduler& ui, platform::Hwnd hwnd);

}  // namespace krv::placement

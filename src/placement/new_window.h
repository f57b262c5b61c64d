// New-window placement: gives a window that has just opened its remembered place.
#pragma once

#include <functional>
#include <optional>

#include "inventory/window_manager.h"
#include "platform/platform.h"

namespace krv::placement {

// Work to run on the UI thread once `delay_ms` have passed; the caller schedules it.
struct DelayedStep {
    int delay_ms = 0;
    std::function<void()> run;
};

// Gives a newly opened window its remembered place. The record is the first of wm.saved_settings(), in
// file order, of the window's process whose title is empty or equal to the window's. The window is
// moved to the record's desktop and pinned if the record says so (never unpinned) now; the step returned,
// due 200 ms later, moves and then sizes it, reading the rectangle from the matched record then. None
// when the window gets no place. Never throws, and neither does the step.
std::optional<DelayedStep> apply_settings_to_new_window(platform::WindowApi& api,
                                                        platform::VirtualDesktopService& vds,
                                                        inventory::WindowManager& wm, platform::Hwnd hwnd);

}  // namespace krv::placement

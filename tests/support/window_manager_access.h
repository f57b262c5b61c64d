// The inventory a test starts from, put into a WindowManager as a refresh or a load would have left it.
#pragma once

#include "inventory/window_manager.h"

namespace krv::inventory {

struct WindowManagerTestAccess {
    static DesktopWindows& desktop_windows(WindowManager& manager) { return manager.desktop_windows_; }
    static SavedSettings& saved_settings(WindowManager& manager) { return manager.saved_settings_; }
};

}  // namespace krv::inventory

namespace krv::test {

inline inventory::DesktopWindows& desktop_windows_of(inventory::WindowManager& manager) {
    return inventory::WindowManagerTestAccess::desktop_windows(manager);
}

inline inventory::SavedSettings& saved_settings_of(inventory::WindowManager& manager) {
    return inventory::WindowManagerTestAccess::saved_settings(manager);
}

}  // namespace krv::test

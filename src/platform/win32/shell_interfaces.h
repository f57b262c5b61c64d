// The shell's internal virtual-desktop interfaces: their ids and method slots, by Windows build.
#pragma once

#include <optional>
#include <string_view>

namespace krv::platform::win32 {

// A Windows build as the system reports it: the build number and its update revision (UBR).
struct WindowsBuild {
    unsigned build = 0;
    unsigned revision = 0;
    friend auto operator<=>(const WindowsBuild&, const WindowsBuild&) = default;
};

// What the backend needs of the undocumented interfaces on one range of builds: switching desktops,
// finding a desktop by id, moving another program's window, and through the view collection and the
// pinned-apps service (whose ids have not changed), pinning.
struct ShellInterfaceLayout {
    std::string_view release;  // for messages
    WindowsBuild first;        // inclusive
    WindowsBuild last;         // inclusive
    std::string_view manager_internal_iid;
    std::string_view desktop_iid;
    std::string_view view_collection_iid;
    // Slots in IVirtualDesktopManagerInternal's vtable (IUnknown's three methods come first).
    int move_view_to_desktop;
    int get_current_desktop;
    int switch_desktop;
    int find_desktop;
    // GetCurrentDesktop and SwitchDesktop take a monitor first (0: all of them).
    bool monitor_argument;
};

// The layout of this build, or none for a build nobody has described (the calls then fail cleanly).
std::optional<ShellInterfaceLayout> shell_interfaces_for(WindowsBuild build);

}  // namespace krv::platform::win32

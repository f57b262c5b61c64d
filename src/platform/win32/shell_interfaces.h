// The shell's internal virtual-desktop interfaces: the ids the service may answer and their method slots.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace krv::platform::win32 {

// A Windows build as the system reports it: the build number and its update revision (UBR).
struct WindowsBuild {
    unsigned build = 0;
    unsigned revision = 0;
    friend auto operator<=>(const WindowsBuild&, const WindowsBuild&) = default;
};

// What the backend needs of IVirtualDesktopManagerInternal under one interface id: switching desktops,
// finding a desktop by id and moving another program's window. Pinning goes through the view
// collection and the pinned-apps service, whose methods have kept their places on every build.
struct ShellInterfaceLayout {
    std::string_view release;  // the Windows releases that have it, for messages
    std::string_view manager_internal_iid;
    // The interface of the desktop objects the manager hands out; GetID keeps its slot on all of them.
    std::string_view desktop_iid;
    // Where one id has had two method layouts, the first build of the later one; 0 otherwise.
    unsigned first_build;
    // Slots in the manager's vtable (IUnknown's three methods come first).
    int move_view_to_desktop;
    int get_current_desktop;
    int switch_desktop;
    int find_desktop;
    // GetCurrentDesktop and SwitchDesktop take a monitor first (0: all of them).
    bool monitor_argument;
    friend bool operator==(const ShellInterfaceLayout&, const ShellInterfaceLayout&) = default;
};

// The ids of IVirtualDesktopManagerInternal the table knows, newest first: the order the service is
// asked in, so that a system still answering an older id as well gets its newest layout.
std::span<const std::string_view> known_manager_interface_ids();
// The ids of IApplicationViewCollection (the service and the interface share the id), newest first.
std::span<const std::string_view> known_view_collection_ids();

// The layout a manager answering `manager_iid` has on `build`; none for an id the table does not know.
std::optional<ShellInterfaceLayout> layout_of(std::string_view manager_iid, WindowsBuild build);

// Asks `answers` (QueryService, which refuses an id the shell does not serve) for each known manager id,
// newest first, and stops at the first that answers: that id's layout on `build`. None when no known id
// answers, as on a build whose shell has changed its interfaces again: the calls then fail cleanly.
std::optional<ShellInterfaceLayout> choose_shell_interfaces(
    WindowsBuild build, const std::function<bool(std::string_view manager_iid)>& answers);

}  // namespace krv::platform::win32

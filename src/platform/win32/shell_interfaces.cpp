// The table of the shell's internal virtual-desktop interfaces by Windows build.
#include "platform/win32/shell_interfaces.h"

#include <limits>

namespace krv::platform::win32 {
namespace {

constexpr unsigned kAnyRevision = std::numeric_limits<unsigned>::max();

// From the public descriptions of these interfaces (the virtual-desktop libraries that track each
// Windows release). IVirtualDesktop::GetID is slot 4, IApplicationViewCollection::GetViewForHwnd slot 6
// and the pinned-apps methods slots 6 to 8 on every build listed. Builds between the ranges (previews,
// Windows 10 before 1607) are left out on purpose: unknown is safer than a guess at a vtable.
constexpr std::string_view kViews1607 = "2C08ADF0-A386-4B35-9250-0FE183476FCC";
constexpr std::string_view kViews = "1841C6D7-4F9D-42C0-AF41-8747538F10E5";
constexpr std::string_view kDesktop10 = "FF72FFDD-BE7E-43FC-9C03-AD81681E88E4";
constexpr std::string_view kDesktop22H2 = "3F07F4BE-B107-441A-AF0F-39D82529072C";
constexpr std::string_view kManager10 = "F31574D6-B682-4CDC-BD56-1827860ABEC6";
constexpr std::string_view kManager22H2 = "A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E";
constexpr std::string_view kManager3155 = "53F5CA0B-158F-4124-900C-057158060B27";

// The ranges do not overlap. 22H2 (22621) and 23H2 (22631) share their binaries and changed the
// manager's id together, at revision 3155.
constexpr ShellInterfaceLayout kLayouts[] = {
    {"Windows 10 1607-1803",
     {14393, 0},
     {17134, kAnyRevision},
     kManager10,
     kDesktop10,
     kViews1607,
     4,
     6,
     9,
     12,
     false},
    {"Windows 10 1809-22H2",
     {17763, 0},
     {19045, kAnyRevision},
     kManager10,
     kDesktop10,
     kViews,
     4,
     6,
     9,
     12,
     false},
    {"Windows Server 2022",
     {20348, 0},
     {20348, kAnyRevision},
     "094AFE11-44F2-4BA0-976F-29A97E263EE0",
     "62FDF88B-11CA-4AFB-8BD8-2296DFAE49E2",
     kViews,
     4,
     6,
     9,
     12,
     true},
    // 21H2 added GetAllCurrentDesktops after GetCurrentDesktop and MoveDesktop after CreateDesktop.
    {"Windows 11 21H2",
     {22000, 0},
     {22000, kAnyRevision},
     "B2F925B9-5A0F-4D2E-9F4D-2B1507593C10",
     "536D3495-B208-4CC9-AE26-DE8111275BF8",
     kViews,
     4,
     6,
     10,
     14,
     true},
    {"Windows 11 22H2", {22621, 2215}, {22621, 3154}, kManager22H2, kDesktop22H2, kViews, 4, 6, 9, 13, false},
    {"Windows 11 22H2",
     {22621, 3155},
     {22621, kAnyRevision},
     kManager3155,
     kDesktop22H2,
     kViews,
     4,
     6,
     9,
     13,
     false},
    {"Windows 11 23H2", {22631, 2428}, {22631, 3154}, kManager22H2, kDesktop22H2, kViews, 4, 6, 9, 13, false},
    {"Windows 11 23H2",
     {22631, 3155},
     {22631, kAnyRevision},
     kManager3155,
     kDesktop22H2,
     kViews,
     4,
     6,
     9,
     13,
     false},
    // 24H2 added SwitchDesktopAndMoveForegroundView after SwitchDesktop: the later slots move by one.
    {"Windows 11 24H2",
     {26100, 0},
     {26100, kAnyRevision},
     kManager3155,
     kDesktop22H2,
     kViews,
     4,
     6,
     9,
     14,
     false},
};

}  // namespace

std::optional<ShellInterfaceLayout> shell_interfaces_for(WindowsBuild build) {
    for (const ShellInterfaceLayout& layout : kLayouts) {
        if (layout.first <= build && build <= layout.last) return layout;
    }
    return std::nullopt;
}

}  // namespace krv::platform::win32

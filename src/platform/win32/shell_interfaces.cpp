// The table of the shell's internal virtual-desktop interfaces, and the choice of one by asking the shell.
#include "platform/win32/shell_interfaces.h"

#include <algorithm>
#include <array>

namespace krv::platform::win32 {
namespace {

// Facts from the public virtual-desktop libraries that track each Windows release (docs/platform-
// contract.md names them, build by build). The interface id says which layout the shell serves, so it
// is asked rather than guessed from the build; the build decides only where Microsoft changed the
// methods behind an id that stayed the same.
constexpr std::string_view kManager10 = "F31574D6-B682-4CDC-BD56-1827860ABEC6";
constexpr std::string_view kManagerServer2022 = "094AFE11-44F2-4BA0-976F-29A97E263EE0";
constexpr std::string_view kManager21H2 = "B2F925B9-5A0F-4D2E-9F4D-2B1507593C10";
constexpr std::string_view kManager2215 = "A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E";
constexpr std::string_view kManager3085 = "53F5CA0B-158F-4124-900C-057158060B27";

constexpr std::string_view kDesktop10 = "FF72FFDD-BE7E-43FC-9C03-AD81681E88E4";
constexpr std::string_view kDesktopServer2022 = "62FDF88B-11CA-4AFB-8BD8-2296DFAE49E2";
constexpr std::string_view kDesktop21H2 = "536D3495-B208-4CC9-AE26-DE8111275BF8";
constexpr std::string_view kDesktop2215 = "3F07F4BE-B107-441A-AF0F-39D82529072C";

// Newest first; within one id the later layout first, so that the first row whose build matches wins.
constexpr ShellInterfaceLayout kLayouts[] = {
    // 24H2 put SwitchDesktopAndMoveForegroundView after SwitchDesktop: every later slot moves by one.
    // 25H2 (26200) is 24H2's code with features switched on, and keeps it.
    {"Windows 11 24H2 and later", kManager3085, kDesktop2215, 26100, 4, 6, 9, 14, false},
    // 22H2 and 23H2 share their binaries and changed the manager's id together, at revision 3085.
    {"Windows 11 22H2/23H2 from revision 3085", kManager3085, kDesktop2215, 0, 4, 6, 9, 13, false},
    {"Windows 11 22H2 from revision 2215, 23H2", kManager2215, kDesktop2215, 0, 4, 6, 9, 13, false},
    // GetAllCurrentDesktops came in after GetCurrentDesktop at build 22449, under the same id.
    {"Windows 11 22H2 before revision 2215", kManager21H2, kDesktop21H2, 22449, 4, 6, 10, 14, true},
    {"Windows 11 21H2", kManager21H2, kDesktop21H2, 0, 4, 6, 9, 13, true},
    {"Windows Server 2022", kManagerServer2022, kDesktopServer2022, 0, 4, 6, 9, 12, true},
    {"Windows 10, Windows Server 2016 and 2019", kManager10, kDesktop10, 0, 4, 6, 9, 12, false},
};

constexpr std::array<std::string_view, 5> kManagerIds = {kManager3085, kManager2215, kManager21H2,
                                                         kManagerServer2022, kManager10};

// 1809 onwards, then 1803 and before.
constexpr std::array<std::string_view, 2> kViewCollectionIds = {"1841C6D7-4F9D-42C0-AF41-8747538F10E5",
                                                                "2C08ADF0-A386-4B35-9250-0FE183476FCC"};

}  // namespace

std::span<const std::string_view> known_manager_interface_ids() {
    return kManagerIds;
}

std::span<const std::string_view> known_view_collection_ids() {
    return kViewCollectionIds;
}

std::optional<ShellInterfaceLayout> layout_of(std::string_view manager_iid, WindowsBuild build) {
    const auto it =
        std::find_if(std::begin(kLayouts), std::end(kLayouts), [&](const ShellInterfaceLayout& l) {
            return l.manager_internal_iid == manager_iid && build.build >= l.first_build;
        });
    if (it == std::end(kLayouts)) return std::nullopt;
    return *it;
}

std::optional<ShellInterfaceLayout> choose_shell_interfaces(
    WindowsBuild build, const std::function<bool(std::string_view manager_iid)>& answers) {
    for (const std::string_view iid : kManagerIds) {
        if (answers(iid)) return layout_of(iid, build);
    }
    return std::nullopt;
}

}  // namespace krv::platform::win32

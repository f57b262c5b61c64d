// The list of virtual desktops, their names and the current one, as Explorer keeps them in the registry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/virtual_desktops.h"

namespace krv::platform::win32 {

// Where to look: a key under HKEY_CURRENT_USER (tests plant values under a key of their own), the build
// (Windows 11, build 22000 on, keeps the current desktop beside the list; Windows 10 keeps it per
// logon session) and the logon session of this process.
struct DesktopRegistryPlace {
    std::wstring explorer_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    unsigned build = 0;
    unsigned long session_id = 0;
};

struct DesktopRegistry {
    // VirtualDesktops\VirtualDesktopIDs, in desktop order; absent until a second desktop was ever made.
    std::optional<std::vector<Desktop>> desktops;
    // CurrentVirtualDesktop; may be absent until the first switch.
    std::optional<std::string> current;
};

// Reads the values; ids are the desktops' GUIDs in registry form ("{XXXXXXXX-...}"), names are empty for
// desktops the user did not rename. Throws SystemError when a value exists but cannot be read or is
// malformed; an absent value is not a failure.
DesktopRegistry read_desktop_registry(const DesktopRegistryPlace& place);

}  // namespace krv::platform::win32

// The list of virtual desktops, their names and the current one, as Explorer keeps them in the registry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/virtual_desktops.h"

namespace krv::platform::win32 {

// Where to look: a key under HKEY_CURRENT_USER (tests plant values under a key of their own) and the
// logon session of this process, whose key holds the current desktop where Explorer keeps it per session.
struct DesktopRegistryPlace {
    std::wstring explorer_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    unsigned long session_id = 0;
};

struct DesktopRegistry {
    // VirtualDesktops\VirtualDesktopIDs, in desktop order; absent until a second desktop was ever made.
    std::optional<std::vector<Desktop>> desktops;
    // CurrentVirtualDesktop: beside the list, or else in the session's key
    // (SessionInfo\<session>\VirtualDesktops); may be absent in both until the first switch.
    std::optional<std::string> current;
};

// Reads the values; ids are the desktops' GUIDs in registry form ("{XXXXXXXX-...}"), names are empty for
// desktops the user did not rename. Throws SystemError when a value exists but cannot be read or is
// malformed; an absent value is not a failure.
DesktopRegistry read_desktop_registry(const DesktopRegistryPlace& place);

}  // namespace krv::platform::win32

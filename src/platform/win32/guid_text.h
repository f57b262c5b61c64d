// GUIDs as the desktop ids of the platform interface: the registry form, "{XXXXXXXX-XXXX-...}".
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace krv::platform::win32 {

std::string guid_text(const GUID& guid);
// The GUID of a text in that form (any letter case), or none for any other text.
std::optional<GUID> parse_guid(const std::string& text);

}  // namespace krv::platform::win32

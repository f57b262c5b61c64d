// The check that a file is an .ico file, for the Linux backends whose toolkit draws the icon from its path.
#pragma once

#include <string>

namespace krv::platform::linux_os {

// Throws SystemError naming `call` when `path` cannot be read or does not start like an .ico file (an
// ICONDIR of type 1 with at least one image): the toolkit would otherwise show an empty icon silently.
void check_icon_file(const char* call, const std::string& path);

}  // namespace krv::platform::linux_os

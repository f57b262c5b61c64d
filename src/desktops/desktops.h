#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/virtual_desktops.h"

// The desktop descriptor and the virtual-desktop service, as the rest of the program names them.
namespace krv::desktops {

using Desktop = platform::Desktop;
using VirtualDesktopService = platform::VirtualDesktopService;

// The descriptor with this id, if the list has one.
std::optional<Desktop> find_by_id(const std::vector<Desktop>& desktops, const std::string& id);

// The descriptor at this 1-based position, if 1 <= number <= size.
std::optional<Desktop> find_by_position(const std::vector<Desktop>& desktops, int number);

}  // namespace krv::desktops

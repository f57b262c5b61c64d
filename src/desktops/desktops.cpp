/*
 * Looks up a desktop in a list by identifier or by one-based number, returning a copy, or nothing
 * when none matches.
 */
#include "desktops/desktops.h"

#include <algorithm>

namespace krv::desktops {

std::optional<Desktop> find_by_id(const std::vector<Desktop>& desktops, const std::string& id) {
    const auto it =
        std::find_if(desktops.begin(), desktops.end(), [&](const Desktop& d) { return d.id == id; });
    if (it == desktops.end()) return std::nullopt;
    return *it;
}

std::optional<Desktop> find_by_position(const std::vector<Desktop>& desktops, int number) {
    // With three desktops, 1 to 3 pass and 0 or 4 give nothing.
    if (number < 1 || static_cast<std::size_t>(number) > desktops.size()) return std::nullopt;
    return desktops[static_cast<std::size_t>(number) - 1];
}

}  // namespace krv::desktops

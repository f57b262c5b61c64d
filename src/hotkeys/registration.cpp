// The hotkey registration pass.
#include "hotkeys/registration.h"

#include <algorithm>
#include <limits>

#include "platform/system_error.h"

namespace krv::hotkeys {

void HotkeyRegistrar::update_hotkeys(platform::TrayHost& tray, platform::Hwnd tray_hwnd,
                                     const HotkeyTable& table) {
    if (tray_hwnd == platform::kNoWindow) return;
    // The table is read once, under its guard; the system calls follow without holding it.
    const std::vector<std::optional<Combination>> combinations = table.combinations();

    const int clear_up_to = std::max(kAlwaysCleared, highest_registered_);
    for (int id = 1; id <= clear_up_to; ++id) {
        try {
            tray.unregister_hotkey(tray_hwnd, id);
        } catch (const platform::SystemError&) {
            // Most of these identifiers are not registered.
        }
    }
    highest_registered_ = 0;
    // Identifiers are ints; a table longer than that has no identifier for the rest.
    const std::size_t count =
        std::min(combinations.size(), static_cast<std::size_t>(std::numeric_limits<int>::max()));
    for (std::size_t position = 0; position < count; ++position) {
        const auto& combination = combinations[position];
        if (!combination) continue;
        const int id = static_cast<int>(position) + 1;
        highest_registered_ = id;
        try {
            tray.register_hotkey(tray_hwnd, id, combination->modifiers, combination->virtual_key);
        } catch (const platform::SystemError&) {
            // Another program holds the combination: the entry stays, its press activates nothing.
        }
    }
}

}  // namespace krv::hotkeys

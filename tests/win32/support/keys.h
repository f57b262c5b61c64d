// Key presses injected into this Windows session, as the user would type them.
#pragma once

#include <cstdint>

namespace krv::test::win32 {

// Presses and releases the combination: the modifiers down (mod:: flags), the key down and up, the
// modifiers up. Hotkeys in Wine see keys injected this way, not keys typed at the X server.
void press_combination(std::uint32_t modifiers, std::uint32_t virtual_key);
// Holds the modifier keys (mod:: flags) down, or lets them go.
void set_modifiers_held(std::uint32_t modifiers, bool down);

}  // namespace krv::test::win32

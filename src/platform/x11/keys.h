// Virtual-key codes as X key symbols and keycodes.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace krv::platform::x11 {

class Connection;

// The key symbol of a Windows virtual-key code: the hotkey keys (F1..F24, 0..9, A..Z, Tab, Space,
// Enter, Esc, the arrows) and the modifiers the program sends; nullopt for any other code.
std::optional<xcb_keysym_t> keysym_of(std::uint32_t virtual_key);

// The first keycode that produces `keysym` in the server's current keyboard map; 0 when none does
// (Xvfb, for one, has no F13 until xmodmap gives it one).
xcb_keycode_t keycode_of(Connection& conn, xcb_keysym_t keysym);

}  // namespace krv::platform::x11

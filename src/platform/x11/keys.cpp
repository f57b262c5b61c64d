// The virtual-key to key-symbol table and the keycode look-up in the server's current keyboard map.
#include "platform/x11/keys.h"

#include <xcb/xcb_keysyms.h>

#include <memory>

#include "platform/types.h"
#include "platform/x11/connection.h"

namespace krv::platform::x11 {

namespace {
// Values of X11/keysymdef.h.
constexpr xcb_keysym_t kXkF1 = 0xFFBE;
constexpr xcb_keysym_t kXkTab = 0xFF09;
constexpr xcb_keysym_t kXkReturn = 0xFF0D;
constexpr xcb_keysym_t kXkEscape = 0xFF1B;
constexpr xcb_keysym_t kXkLeft = 0xFF51;  // Up, Right, Down follow
constexpr xcb_keysym_t kXkShiftL = 0xFFE1;
constexpr xcb_keysym_t kXkControlL = 0xFFE3;
constexpr xcb_keysym_t kXkAltL = 0xFFE9;
constexpr xcb_keysym_t kXkSuperL = 0xFFEB;
constexpr std::uint32_t kVkShift = 0x10;
constexpr std::uint32_t kVkMenu = 0x12;
constexpr std::uint32_t kVkLWin = 0x5B;
constexpr std::uint32_t kVkZ = 0x5A;
constexpr std::uint32_t kVk9 = 0x39;
}  // namespace

std::optional<xcb_keysym_t> keysym_of(std::uint32_t vk) {
    // The offset from F1 carries over, as both tables number the function keys in one run: F13
    // gives 0xFFBE + 12 = 0xFFCA.
    if (vk >= platform::vk::kF1 && vk <= platform::vk::kF24) return kXkF1 + (vk - platform::vk::kF1);
    if (vk >= platform::vk::k0 && vk <= kVk9) return vk;              // '0'..'9' are their own keysyms
    // Lower case because a keyboard map lists the plain letter first; Q (0x51) becomes 0x71, 'q'.
    // Capitals need Shift sent as a key of its own.
    if (vk >= platform::vk::kA && vk <= kVkZ) return vk - 'A' + 'a';  // the unshifted letter
    switch (vk) {
        case platform::vk::kTab:
            return kXkTab;
        case platform::vk::kSpace:
            return 0x20;
        case platform::vk::kReturn:
            return kXkReturn;
        case platform::vk::kEscape:
            return kXkEscape;
        case platform::vk::kLeft:
        case platform::vk::kUp:
        case platform::vk::kRight:
        case platform::vk::kDown:
            // Both tables run Left, Up, Right, Down, so one subtraction serves the four: Down is
            // 0xFF51 + 3 = 0xFF54.
            return kXkLeft + (vk - platform::vk::kLeft);
        case platform::vk::kControl:
            return kXkControlL;
        case kVkShift:
            return kXkShiftL;
        case kVkMenu:
            return kXkAltL;
        case kVkLWin:
            return kXkSuperL;
        default:
            return std::nullopt;
    }
}

xcb_keycode_t keycode_of(Connection& conn, xcb_keysym_t keysym) {
    // A fresh table per call, released on every return path, so a map changed between calls is
    // seen.
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(conn.get()), &xcb_key_symbols_free);
    if (!symbols) return 0;
    XPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    // Checked before the result is used: a lost connection must throw, not pass for a key the map
    // lacks.
    conn.ensure_alive("keyboard map");
    // The list ends with 0 and is null when nothing matches; 0 is no valid X keycode, so it can
    // mean "none".
    return codes ? codes.get()[0] : 0;
}

}  // namespace krv::platform::x11

// The names the hotkey dialog offers for modifier combinations and keys, and the look-ups both ways.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace krv::hotkeys {

struct NamedValue {
    std::string_view name;
    std::uint32_t value;
};

// Modifier combinations with their RegisterHotKey flags (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4,
// MOD_WIN 8), in the order the dialog offers them. "None" is the bare key.
extern const std::array<NamedValue, 12> MOD_MAP;

// Keys with their virtual-key codes, in the order the dialog offers them: F1 to F24, 0 to 9, A to Z,
// then Tab, Space, Enter, Esc and the four arrows.
extern const std::array<NamedValue, 68> VK_MAP;

// The name of a flags value or key code, or "?" for one that only a file edited by hand can hold.
std::string_view mod_name(std::int64_t flags);
std::string_view vk_name(std::int64_t code);

// The value of a name the dialog offers; none for any other text.
std::optional<std::uint32_t> mod_flags(std::string_view name);
std::optional<std::uint32_t> vk_code(std::string_view name);

}  // namespace krv::hotkeys

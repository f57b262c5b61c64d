// The modifier and key name tables of the hotkey dialog.
#include "hotkeys/key_names.h"

namespace krv::hotkeys {

// Look-ups compare whole values, so each combination needs its own row holding the sum of its
// flags: Ctrl+Alt is 2 + 1 = 3. A sum without a row, such as 11 for Win+Ctrl+Alt, has no name
// here.
const std::array<NamedValue, 12> MOD_MAP = {{
    {"None", 0},
    {"Alt", 1},
    {"Ctrl", 2},
    {"Shift", 4},
    {"Win", 8},
    {"Ctrl+Alt", 3},
    {"Ctrl+Shift", 6},
    {"Alt+Shift", 5},
    {"Ctrl+Alt+Shift", 7},
    {"Win+Alt", 9},
    {"Win+Ctrl", 10},
    {"Win+Shift", 12},
}};

// The function keys run on from 0x70, so F24 is 0x70 + 23 = 0x87; digits and letters have their
// ASCII codes. The array size must follow the rows: a larger one would leave trailing rows with an
// empty name and value 0.
const std::array<NamedValue, 68> VK_MAP = {{
    {"F1", 0x70},  {"F2", 0x71},  {"F3", 0x72},  {"F4", 0x73},  {"F5", 0x74},  {"F6", 0x75},  {"F7", 0x76},
    {"F8", 0x77},  {"F9", 0x78},  {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B}, {"F13", 0x7C}, {"F14", 0x7D},
    {"F15", 0x7E}, {"F16", 0x7F}, {"F17", 0x80}, {"F18", 0x81}, {"F19", 0x82}, {"F20", 0x83}, {"F21", 0x84},
    {"F22", 0x85}, {"F23", 0x86}, {"F24", 0x87}, {"0", 0x30},   {"1", 0x31},   {"2", 0x32},   {"3", 0x33},
    {"4", 0x34},   {"5", 0x35},   {"6", 0x36},   {"7", 0x37},   {"8", 0x38},   {"9", 0x39},   {"A", 0x41},
    {"B", 0x42},   {"C", 0x43},   {"D", 0x44},   {"E", 0x45},   {"F", 0x46},   {"G", 0x47},   {"H", 0x48},
    {"I", 0x49},   {"J", 0x4A},   {"K", 0x4B},   {"L", 0x4C},   {"M", 0x4D},   {"N", 0x4E},   {"O", 0x4F},
    {"P", 0x50},   {"Q", 0x51},   {"R", 0x52},   {"S", 0x53},   {"T", 0x54},   {"U", 0x55},   {"V", 0x56},
    {"W", 0x57},   {"X", 0x58},   {"Y", 0x59},   {"Z", 0x5A},   {"Tab", 9},    {"Space", 32}, {"Enter", 13},
    {"Esc", 27},   {"Left", 37},  {"Up", 38},    {"Right", 39}, {"Down", 40},
}};

namespace {

// The row's value is widened to 64 bits for the comparison, so negative or oversized input matches
// no row instead of wrapping onto one. The returned view points at a string literal and never
// dangles.
template <std::size_t N>
std::string_view name_of(const std::array<NamedValue, N>& table, std::int64_t value) {
    for (const NamedValue& row : table) {
        if (row.value == value) return row.name;
    }
    return "?";
}

// Names match exactly, including case and order: "Ctrl+Alt" gives 3, "Alt+Ctrl" nothing. An empty
// result differs from the value 0, which "None" has in MOD_MAP.
template <std::size_t N>
std::optional<std::uint32_t> value_of(const std::array<NamedValue, N>& table, std::string_view name) {
    for (const NamedValue& row : table) {
        if (row.name == name) return row.value;
    }
    return std::nullopt;
}

}  // namespace

std::string_view mod_name(std::int64_t flags) {
    return name_of(MOD_MAP, flags);
}

std::string_view vk_name(std::int64_t code) {
    return name_of(VK_MAP, code);
}

// "?" from mod_name has no row, so it does not convert back to flags.
std::optional<std::uint32_t> mod_flags(std::string_view name) {
    return value_of(MOD_MAP, name);
}

std::optional<std::uint32_t> vk_code(std::string_view name) {
    return value_of(VK_MAP, name);
}

}  // namespace krv::hotkeys

// The platform layer's value types: handles, rectangles, and the Windows flags and message ids the
// program speaks in on every backend.
#pragma once

#include <cstdint>

namespace krv::platform {

// A window handle. 0 never names a window; handles compare by value.
using Hwnd = std::uint64_t;
inline constexpr Hwnd kNoWindow = 0;

using ProcessId = std::uint32_t;

// An opaque handle of a loaded icon; 0 is no icon.
using IconHandle = std::uint64_t;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Flags of set_window_pos, with the values the Windows API gives them.
namespace swp {
inline constexpr unsigned kNoSize = 0x0001;
inline constexpr unsigned kNoMove = 0x0002;
inline constexpr unsigned kNoZOrder = 0x0004;
inline constexpr unsigned kNoActivate = 0x0010;
}  // namespace swp

enum class ShowCommand {
    kShowNoActivate,  // SW_SHOWNOACTIVATE: show (un-minimise) without taking the focus
    kRestore,         // SW_RESTORE: un-minimise and activate
};

// Message ids and mouse messages carried by tray-window messages, with their Windows values.
namespace msg {
inline constexpr std::uint32_t kUser = 0x0400;
inline constexpr std::uint32_t kHotkey = 0x0312;
inline constexpr std::uint32_t kMouseMove = 0x0200;
inline constexpr std::uint32_t kLButtonDown = 0x0201;
inline constexpr std::uint32_t kLButtonUp = 0x0202;
inline constexpr std::uint32_t kLButtonDblClk = 0x0203;
inline constexpr std::uint32_t kRButtonDown = 0x0204;
inline constexpr std::uint32_t kRButtonUp = 0x0205;
inline constexpr std::uint32_t kMButtonUp = 0x0208;

// WM_HOTKEY's lParam: the modifiers (mod::) in the low word, the virtual key in the high word.
constexpr std::int64_t hotkey_lparam(std::uint32_t modifiers, std::uint32_t virtual_key) {
    return static_cast<std::int64_t>((std::uint64_t{virtual_key & 0xFFFF} << 16) | (modifiers & 0xFFFF));
}
constexpr std::uint32_t hotkey_modifiers(std::int64_t lp) {
    return static_cast<std::uint32_t>(lp) & 0xFFFF;
}
constexpr std::uint32_t hotkey_virtual_key(std::int64_t lp) {
    return (static_cast<std::uint32_t>(lp) >> 16) & 0xFFFF;
}
}  // namespace msg

// Modifier flags of register_hotkey, as RegisterHotKey takes them.
namespace mod {
inline constexpr std::uint32_t kAlt = 1;
inline constexpr std::uint32_t kControl = 2;
inline constexpr std::uint32_t kShift = 4;
inline constexpr std::uint32_t kWin = 8;
}  // namespace mod

// Virtual-key codes used outside the hotkey table.
namespace vk {
inline constexpr std::uint32_t kTab = 0x09;
inline constexpr std::uint32_t kReturn = 0x0D;
inline constexpr std::uint32_t kShift = 0x10;
inline constexpr std::uint32_t kControl = 0x11;
inline constexpr std::uint32_t kMenu = 0x12;  // Alt
inline constexpr std::uint32_t kEscape = 0x1B;
inline constexpr std::uint32_t kSpace = 0x20;
inline constexpr std::uint32_t kLeft = 0x25;
inline constexpr std::uint32_t kUp = 0x26;
inline constexpr std::uint32_t kRight = 0x27;
inline constexpr std::uint32_t kDown = 0x28;
inline constexpr std::uint32_t k0 = 0x30;
inline constexpr std::uint32_t kA = 0x41;
inline constexpr std::uint32_t kLeftWin = 0x5B;
inline constexpr std::uint32_t kF1 = 0x70;
inline constexpr std::uint32_t kF24 = 0x87;
}  // namespace vk

// The key of each modifier flag, in the order a chord presses them.
struct ModifierKey {
    std::uint32_t flag;
    std::uint32_t virtual_key;
};
inline constexpr ModifierKey kModifierKeys[] = {{mod::kControl, vk::kControl},
                                                {mod::kAlt, vk::kMenu},
                                                {mod::kShift, vk::kShift},
                                                {mod::kWin, vk::kLeftWin}};

}  // namespace krv::platform

// The notification icon's callbacks of NOTIFYICON_VERSION_4 in the oldest convention, which the program
// speaks: lParam WM_LBUTTONUP for a selection, WM_RBUTTONUP for a request of the icon's menu.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace krv::platform::win32 {

// Version 4 reports the keyboard as well as the mouse: NIN_KEYSELECT for Space and Enter on the focused
// icon, NIN_SELECT for a selection, WM_CONTEXTMENU for Shift+F10 or the menu key. It also repeats: one
// left click gives WM_LBUTTONUP and then NIN_SELECT, one right click WM_RBUTTONUP and then
// WM_CONTEXTMENU, and Enter gives NIN_KEYSELECT twice. One of these per icon turns its events into one
// selection or one menu request each, by dropping an event that comes right after its twin.
class NotifyIconEvents {
  public:
    using Clock = std::chrono::steady_clock;

    // A twin comes at once, within the same input event; the next act of a user takes longer than this.
    static constexpr std::chrono::milliseconds kTwinWindow{200};

    // `event`: the low word of a version-4 callback's lParam. The lParam to hand on in the oldest
    // convention (the event itself when it is neither a selection nor a menu request); none for a twin.
    std::optional<std::uint32_t> translate(std::uint32_t event, Clock::time_point now);

  private:
    std::uint32_t last_ = 0;  // 0: none, or the last was a twin that was dropped
    Clock::time_point last_at_{};
};

}  // namespace krv::platform::win32

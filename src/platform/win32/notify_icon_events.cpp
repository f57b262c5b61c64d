// Selections and menu requests of a version-4 notification icon, one per act of the user.
#include "platform/win32/notify_icon_events.h"

#include <windows.h>

#include <shellapi.h>

namespace krv::platform::win32 {

namespace {

// The event of the oldest convention that this one stands for.
std::uint32_t meaning(std::uint32_t event) {
    switch (event) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
            return WM_LBUTTONUP;
        case WM_CONTEXTMENU:
            return WM_RBUTTONUP;
        default:
            return event;
    }
}

// The notification area sends the release first and its selection or menu request right after it.
bool are_twins(std::uint32_t earlier, std::uint32_t later) {
    return (earlier == WM_LBUTTONUP && later == NIN_SELECT) ||
           (earlier == WM_RBUTTONUP && later == WM_CONTEXTMENU) ||
           (earlier == NIN_KEYSELECT && later == NIN_KEYSELECT);
}

}  // namespace

std::optional<std::uint32_t> NotifyIconEvents::translate(std::uint32_t event, Clock::time_point now) {
    // The pointer passing over the icon says nothing about what comes before or after it.
    if (event == WM_MOUSEMOVE) return event;
    if (are_twins(last_, event) && now - last_at_ <= kTwinWindow) {
        last_ = 0;
        return std::nullopt;
    }
    last_ = event;
    last_at_ = now;
    return meaning(event);
}

}  // namespace krv::platform::win32

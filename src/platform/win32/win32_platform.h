// The real system below the program on Windows.
#pragma once

#include <memory>

#include "platform/backend.h"

namespace krv::platform::win32 {

// The window API, the virtual-desktop service and the tray host of this Windows session.
// The notification icon is the tray thread's own (Shell_NotifyIcon), so no toolkit sink is taken.
class Win32Platform : public Backend {};

std::unique_ptr<Win32Platform> make_win32_platform();

}  // namespace krv::platform::win32

// The real system below the program on Windows.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace krv::platform::win32 {

// The window API, the virtual-desktop service and the tray host of this Windows session.
class Win32Platform {
  public:
    virtual ~Win32Platform() = default;
    // The bundle handed to the program's modules; it refers to this object, which must outlive it.
    virtual Platform platform() = 0;
};

std::unique_ptr<Win32Platform> make_win32_platform();

}  // namespace krv::platform::win32

// The bundle of platform services handed to every module that needs the system below the program.
#pragma once

#include "platform/system_error.h"
#include "platform/tray_host.h"
#include "platform/types.h"
#include "platform/virtual_desktops.h"
#include "platform/window_api.h"

namespace krv::platform {

// The system below the program, as one bundle handed to every module that needs it.
struct Platform {
    WindowApi& windows;
    VirtualDesktopService& desktops;
    TrayHost& tray;
};

}  // namespace krv::platform

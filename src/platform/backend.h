// One real system below the program (X11, Win32, ...) as the entry point holds it: the owner of the
// services the program's modules are handed.
#pragma once

#include "platform/platform.h"
#include "platform/tray_host.h"

namespace krv::platform {

// A backend owns its window API, desktop service and tray host; the entry point makes one and keeps it
// for the life of the process.
class Backend {
  public:
    virtual ~Backend() = default;

    // The bundle handed to the program's modules; it refers to this object, which must outlive it.
    virtual Platform platform() = 0;

    // Where the notification icon is drawn by the UI toolkit rather than by a system call of the tray
    // thread (X11, a Wayland compositor), the program hands its implementation in; nullptr unsets it.
    // A backend that shows the icon itself (Win32) has no use for it.
    virtual void set_notify_icon_sink(NotifyIconSink* /*sink*/) {}
};

}  // namespace krv::platform

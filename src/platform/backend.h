// One real system below the program (X11, Win32, ...) as the entry point holds it: the owner of the
// services the program's modules are handed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/tray_host.h"

namespace krv::platform {

// One of the program's own top-level windows as its UI toolkit names it.
struct ToolkitWindow {
    // The toolkit's id of the window: the system's handle where windows have one the toolkit uses
    // (an X window, an HWND); on Wayland a number of the toolkit's own.
    std::uint64_t native_id = 0;
    // Its title as the toolkit set it.
    std::string title;
};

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

    // The handle the platform knows one of the program's own windows by, for the calls that take a window
    // (pinning the main window); kNoWindow while the system does not show it. Where the toolkit's id is the
    // system's handle (X11, Windows) it is that id; a Wayland compositor knows the window by its own.
    virtual Hwnd own_window_handle(const ToolkitWindow& window) { return window.native_id; }

    // The process ends now, at once (quit_app, a session that closes): hands back what the system would
    // keep for the program after it has gone, without waiting for any other program to act on it. The
    // default has nothing to hand back.
    virtual void release_before_exit() noexcept {}
};

}  // namespace krv::platform

// The X11 backend as the program sees it: one object bundling the window API, the desktop service and
// the tray host of an X11 desktop with an EWMH window manager.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend.h"

namespace krv::platform::x11 {

// The real system below the program on an X11 desktop with an EWMH window manager.
//
// One object owns the connection of the window API and the desktop service (guarded, usable from
// any thread; a call that waits for the window manager lets other threads' calls proceed meanwhile). Each
// thread that creates a tray window gets a connection of its own, so that its key grabs and its message loop
// never wait behind the API's requests. WindowApi::snapshot_windows and
// VirtualDesktopService::window_desktops list N windows in a constant number of round trips.
//
// The notification icon of an X11 desktop lives in the UI toolkit (Qt's tray icon on the UI thread), so the
// program hands its implementation in through set_notify_icon_sink. Without a sink add_notify_icon throws
// SystemError; delete_notify_icon does nothing. The sink must outlive its use.
class X11Platform : public Backend {
  public:
    // The file a handle of load_icon was loaded from (what a toolkit's icon needs); empty for an
    // unknown handle.
    virtual std::string icon_path(IconHandle icon) const = 0;

    // Waits for the server on the API connection since the start: a batch of requests sent before
    // the first of their replies is read counts once (a debug counter for measuring how a listing
    // scales; cheap, always on).
    virtual std::uint64_t round_trips() const = 0;
};

struct X11Options {
    // How long a call waits for a window manager that does not answer a request. A manager that
    // answers ends the wait at once, whatever it decided; this bounds only a hung or missing one.
    std::chrono::milliseconds manager_patience{1500};
};

// Connects to `display` (nullptr: $DISPLAY). Throws SystemError when the server cannot be reached
// or lacks an extension the backend needs (XTEST, RandR).
std::unique_ptr<X11Platform> make_x11_platform(const char* display = nullptr, X11Options options = {});

}  // namespace krv::platform::x11

// The KWin backend as the program sees it: the window API, the desktop service and the tray host of a
// KDE Plasma session (KWin as the Wayland compositor), over KWin's scripting and D-Bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/kwin/script_bridge.h"

namespace krv::platform::kwin {

// The real system below the program in a Plasma session. The program's own KWin script answers the
// window calls; /VirtualDesktopManager the desktops; kglobalaccel the hotkeys. Needs a running
// QCoreApplication (Qt D-Bus) in the process; every call is safe from any thread.
//
// As on X11 the notification icon is drawn by the UI toolkit (Qt's StatusNotifierItem), handed in
// through set_notify_icon_sink.
class KWinPlatform : public Backend {
  public:
    // The file a handle of load_icon was loaded from; empty for an unknown handle.
    virtual std::string icon_path(IconHandle icon) const = 0;
    // The major Plasma version the script found (5 or 6).
    virtual int plasma_version() const = 0;
    // The window KWin made active; 0 when there is none.
    virtual Hwnd active_window() = 0;
    // Windows added and removed and screen-size changes KWin reported, counted since the start, and a wait
    // for the next one (until `until`); for callers that wait for KWin instead of asking again and again.
    virtual std::uint64_t events() const = 0;
    virtual std::uint64_t wait_for_event_after(std::uint64_t seen,
                                               std::chrono::steady_clock::time_point until) const = 0;
    // The name of the shortcut service's component that holds our hotkeys.
    virtual std::string shortcut_component() const = 0;
    // The unique bus name the script calls back.
    virtual std::string bus_name() const = 0;
};

// Connects to KWin on the session bus and loads the script. Throws SystemError when there is no KWin
// there or it does not run the script.
std::unique_ptr<KWinPlatform> make_kwin_platform(BridgeOptions options = {});

// Whether org.kde.KWin has an owner on the session bus (the start-up's choice of backend).
bool kwin_on_session_bus();

}  // namespace krv::platform::kwin

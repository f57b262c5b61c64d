// Which platform backend a start uses: the one the command line forces, or the one the session calls for.
#pragma once

#include <optional>
#include <string>

namespace krv::app {

enum class BackendKind { kX11, kKWin };

// What the environment says of the session the program starts in.
struct SessionFacts {
    std::string session_type;      // XDG_SESSION_TYPE ("wayland", "x11", or empty)
    bool wayland_display = false;  // WAYLAND_DISPLAY is set
};

// A Wayland session (by XDG_SESSION_TYPE, or by WAYLAND_DISPLAY when that is unset) gets KWin, any other
// X11; `forced` (--platform) wins. Whether KWin is really there is asked once the bus can be reached.
BackendKind choose_backend(std::optional<BackendKind> forced, const SessionFacts& session);

// The --platform value's backend; nothing for another text.
std::optional<BackendKind> backend_named(const std::string& name);

// The one line for a Wayland session whose bus has no KWin: such a session's own windows are out of an
// X11 program's reach, so the program does not start half-working on Xwayland.
std::string no_kwin_message();

}  // namespace krv::app

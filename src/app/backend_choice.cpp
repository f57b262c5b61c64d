// The choice of backend from the command line and the session's environment.
#include "app/backend_choice.h"

namespace krv::app {

BackendKind choose_backend(std::optional<BackendKind> forced, const SessionFacts& session) {
    if (forced) return *forced;
    // A non-empty session type outranks the display flag: "x11" or "tty" with wayland_display true
    // still gives kX11.
    const bool wayland =
        session.session_type.empty() ? session.wayland_display : session.session_type == "wayland";
    return wayland ? BackendKind::kKWin : BackendKind::kX11;
}

std::optional<BackendKind> backend_named(const std::string& name) {
    // The match is exact and case-sensitive, so "KWin" or an empty text yields nullopt.
    if (name == "x11") return BackendKind::kX11;
    if (name == "kwin") return BackendKind::kKWin;
    return std::nullopt;
}

std::string no_kwin_message() {
    // The adjacent literals join without a newline; the first one's trailing space keeps "here
    // only" apart.
    return "this Wayland session has no KWin on its bus (org.kde.KWin), and Korrivan can place windows here "
           "only through KWin; --platform x11 runs it on Xwayland for the X11 windows alone";
}

}  // namespace krv::app

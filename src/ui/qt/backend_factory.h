// The one place the program's entry opens a platform backend: X11 on the display, or KWin on the
// session bus.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/backend_choice.h"
#include "platform/backend.h"

namespace krv::ui {

// The one line a start that cannot open its backend ends with.
class BackendError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The environment's facts about the session (XDG_SESSION_TYPE, WAYLAND_DISPLAY).
app::SessionFacts session_facts();

// Makes Qt draw where the backend reads the windows: through X (xcb) for X11, natively for KWin. Before
// the Qt application exists.
void choose_qt_platform(app::BackendKind kind);

// Whether the backend is opened before the Qt application: the X display, so that its absence is our
// clear line rather than Qt's fatal one. KWin's D-Bus wants the application first.
bool opens_before_qt(app::BackendKind kind);

// Opens the backend; `state_dir` names this instance's script in KWin, so that a later start in the same
// folder replaces what an earlier one left. Throws BackendError.
std::unique_ptr<platform::Backend> open_backend(app::BackendKind kind,
                                                const std::filesystem::path& state_dir);

}  // namespace krv::ui

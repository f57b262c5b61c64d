// Opening the X11 or the KWin backend, and the Qt platform each wants.
#include "ui/qt/backend_factory.h"

#include <QtGlobal>

#include <functional>
#include <sstream>
#include <string>

#include "platform/system_error.h"
#include "platform/x11/x11_platform.h"
#ifdef KRV_WITH_KWIN_BACKEND
#include "platform/kwin/kwin_platform.h"
#endif

namespace krv::ui {

app::SessionFacts session_facts() {
    return app::SessionFacts{qEnvironmentVariable("XDG_SESSION_TYPE").toStdString(),
                             !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")};
}

void choose_qt_platform(app::BackendKind kind) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    // The X11 backend reads our own windows as X windows, so Qt draws through X too, also in a Wayland
    // session (through Xwayland); in a Plasma session Qt's own choice, Wayland, is KWin's.
    if (kind == app::BackendKind::kX11) qputenv("QT_QPA_PLATFORM", "xcb");
}

bool opens_before_qt(app::BackendKind kind) {
    return kind == app::BackendKind::kX11;
}

std::unique_ptr<platform::Backend> open_backend(app::BackendKind kind,
                                                const std::filesystem::path& state_dir) {
    if (kind == app::BackendKind::kX11) {
        try {
            return platform::x11::make_x11_platform();
        } catch (const platform::SystemError& e) {
            throw BackendError("cannot open the X display: " + std::string(e.what()));
        }
    }
#ifdef KRV_WITH_KWIN_BACKEND
    if (!platform::kwin::kwin_on_session_bus()) throw BackendError(app::no_kwin_message());
    platform::kwin::BridgeOptions options;
    std::ostringstream name;
    name << "korrivan-" << std::hex << std::hash<std::string>{}(state_dir.string());
    options.script_name = name.str();
    try {
        return platform::kwin::make_kwin_platform(options);
    } catch (const platform::SystemError& e) {
        throw BackendError("cannot connect to KWin: " + std::string(e.what()));
    }
#else
    (void)state_dir;
    throw BackendError("this build has no KWin backend");
#endif
}

}  // namespace krv::ui

// The program's entry with the Qt user interface: the command line, the state folder, the backend the
// session calls for (X11 or KWin), the Qt application, one instance per folder, its views and the one
// DesktopWindowApp.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include <string>
#include <vector>

#include "app/desktop_window_app.h"
#include "app/resource_path.h"
#include "app/startup_options.h"
#include "platform/system_error.h"
#include "report/trace.h"
#include "ui/qt/backend_factory.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_scheduler.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/qt_tray_icon.h"
#include "ui/qt/single_instance.h"

namespace {

QtMessageHandler qt_default_handler = nullptr;

void fail(const std::string& why) {
    std::cerr << "korrivan: " << why << std::endl;
}

// Qt ends the process on a fatal error with an abort and a core dump; a start-up failure of ours (the
// display closed while Qt connects, no platform plugin) ends with its first line and a status instead.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (qt_default_handler) qt_default_handler(type, context, message);
        return;
    }
    fail(message.section('\n', 0, 0).toStdString());
    std::_Exit(1);
}

// What a command line that asks for no start gets: its text and exit status. None: start.
std::optional<int> answer_without_starting(const krv::app::StartupRequest& request) {
    using Action = krv::app::StartupRequest::Action;
    switch (request.action) {
        case Action::kHelp:
        case Action::kVersion:
            std::cout << request.text << std::flush;
            return 0;
        case Action::kRefuse:
            fail(request.text);
            return 2;
        case Action::kRun:
            break;
    }
    return std::nullopt;
}

// The program over its backend, from the single-instance claim to the end of its event loop.
int run(krv::platform::Backend& backend, const std::filesystem::path& state_dir) {
    using namespace krv;
    std::unique_ptr<ui::SingleInstance> instance;
    try {
        instance = std::make_unique<ui::SingleInstance>(state_dir);
    } catch (const ui::InstanceError& e) {
        fail(e.what());
        return 1;
    }
    if (instance->role() == ui::SingleInstance::Role::kShown) return 0;

    platform::Platform system = backend.platform();
    // Before any window exists; the identity is a courtesy to the desktop and its failure changes nothing.
    try {
        system.windows.set_app_identity("KRV.Korrivan.1.0");
    } catch (const platform::SystemError&) {
    }

    ui::QtUiScheduler scheduler;
    ui::QtNotifyIcon notify_icon(system.tray, app::resource_path("icon/KRV.ico"));
    backend.set_notify_icon_sink(&notify_icon);

    // The process ends without destructors (see default_process_hooks): the socket goes first, so that
    // the next start finds no file left behind, and the backend hands back what the system would keep.
    app::ProcessHooks hooks = app::default_process_hooks();
    hooks.exit_process = [&instance, &backend, end = hooks.exit_process](int status) {
        instance->stop_listening();
        backend.release_before_exit();
        end(status);
    };
    ui::MainWindow root;
    // Pinning the main window needs the handle the backend knows it by, which on Wayland is no Qt id.
    root.set_handle_lookup(
        [&backend](const platform::ToolkitWindow& window) { return backend.own_window_handle(window); });
    ui::QtToolkit toolkit(root);
    try {
        app::DesktopWindowApp application(root, toolkit, system, scheduler, hooks);
        instance->on_show = [&application] { application.show_window(); };
        application.run();
        // The event loop ended without quit_app (the session is closing): end like quit_app does, here,
        // before the application object would be destroyed under the background threads still using it.
        hooks.exit_process(0);
    } catch (const platform::SystemError& e) {
        // A start-up step without a guard of its own failed (the screen's size could not be read): say so
        // and end before the event loop runs.
        fail(e.what());
        return 1;
    }
    return 0;
}

// The state folder the request names, entered; nothing after saying why it cannot be.
std::optional<std::filesystem::path> state_folder(const krv::app::StartupRequest& request) {
    try {
        return krv::app::enter_state_dir(request);
    } catch (const krv::app::StateDirError& e) {
        fail(e.what());
        return std::nullopt;
    }
}

// The backend, opened; nothing after saying why it cannot be.
std::unique_ptr<krv::platform::Backend> open_or_say(krv::app::BackendKind kind,
                                                    const std::filesystem::path& state_dir) {
    try {
        return krv::ui::open_backend(kind, state_dir);
    } catch (const krv::ui::BackendError& e) {
        fail(e.what());
        return nullptr;
    }
}

// The Qt application, the backend opened in the order it needs (see opens_before_qt), then the program.
int start(krv::app::BackendKind kind, const std::filesystem::path& state_dir, char* program) {
    using namespace krv;
    ui::choose_qt_platform(kind);
    std::unique_ptr<platform::Backend> backend;
    if (ui::opens_before_qt(kind) && !(backend = open_or_say(kind, state_dir))) return 1;
    // Qt sees only the program's name: our options are ours, and none of them may be read as one of
    // Qt's own (-display, -style, ...).
    int qt_argc = 1;
    char* qt_argv[] = {program, nullptr};
    QApplication qt(qt_argc, qt_argv);
    report::trace("qt-ready");
    // Hiding the main window or closing a dialog must never end the program: only "終了" does.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!backend && !(backend = open_or_say(kind, state_dir))) return 1;
    return run(*backend, state_dir);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace krv;
    report::trace("process-start");
    qt_default_handler = qInstallMessageHandler(on_qt_message);

    // Parsed before the application object exists, so that --help and --version need no display.
    const app::StartupRequest request =
        app::parse_command_line(std::vector<std::string>(argv, argv + argc), KRV_VERSION);
    if (const std::optional<int> status = answer_without_starting(request)) return *status;
    const std::optional<std::filesystem::path> state_dir = state_folder(request);
    if (!state_dir) return 2;
    return start(app::choose_backend(request.platform, ui::session_facts()), *state_dir, argv[0]);
}

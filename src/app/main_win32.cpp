// The program's entry on Windows: the Win32 platform under the Qt user interface.
#include <QApplication>

#include <memory>

#include "app/desktop_window_app.h"
#include "platform/win32/win32_platform.h"
#include "ui/main_window.h"
#include "ui/qt_scheduler.h"

int main(int argc, char** argv) {
    using namespace krv;
    // Before any window exists. The identity only groups the program's windows on the taskbar; its
    // failure (a system without the function) changes nothing else.
    const std::unique_ptr<platform::win32::Win32Platform> win32 = platform::win32::make_win32_platform();
    platform::Platform system = win32->platform();
    try {
        system.windows.set_app_identity("KRV.Korrivan.1.0");
    } catch (const platform::SystemError&) {
    }

    QApplication qt(argc, argv);
    // Hiding the main window or closing a dialog must never end the program: only "終了" does.
    QApplication::setQuitOnLastWindowClosed(false);

    // The notification icon is the tray thread's own (Shell_NotifyIcon through the tray host), so Qt's
    // tray icon is not needed here.
    ui::QtUiScheduler scheduler;
    ui::MainWindow root;
    app::DesktopWindowApp application(root, system, scheduler);
    application.run();

    // The event loop ended without quit_app (the session is ending): end like quit_app does, without
    // destroying what the background threads may still be using.
    app::default_process_hooks().exit_process(0);
}

// The program's entry: the X11 platform, the Qt application and the one DesktopWindowApp.
#include <QApplication>

#include <cstdio>
#include <iostream>

#include "app/desktop_window_app.h"
#include "app/resource_path.h"
#include "platform/system_error.h"
#include "platform/x11/x11_platform.h"
#include "ui/qt_scheduler.h"
#include "ui/qt_tray_icon.h"

int main(int argc, char** argv) {
    using namespace krv;
    QApplication qt(argc, argv);
    // Hiding the main window or closing a dialog must never end the program: only "終了" does.
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<platform::x11::X11Platform> x11;
    try {
        x11 = platform::x11::make_x11_platform();
    } catch (const platform::SystemError& e) {
        std::cerr << "korrivan: " << e.what() << std::endl;
        return 1;
    }
    platform::Platform system = x11->platform();
    // Before any window exists; the identity is a courtesy to the desktop and its failure changes nothing.
    try {
        system.windows.set_app_identity("KRV.Korrivan.1.0");
    } catch (const platform::SystemError&) {
    }

    ui::QtUiScheduler scheduler;
    ui::QtNotifyIcon notify_icon(system.tray, app::resource_path("icon/KRV.ico"));
    x11->set_notify_icon_sink(&notify_icon);

    ui::MainWindow root;
    try {
        app::DesktopWindowApp application(root, system, scheduler);
        application.run();
        // The event loop ended without quit_app (the session is closing): end like quit_app does, here,
        // before the application object would be destroyed under the background threads still using it.
        app::default_process_hooks().exit_process(0);
    } catch (const platform::SystemError& e) {
        // A start-up step without a guard of its own failed (the screen's size could not be read): say so
        // and end before the event loop runs.
        std::cerr << "korrivan: " << e.what() << std::endl;
        return 1;
    }
}

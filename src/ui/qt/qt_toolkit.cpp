// New dialogs, the event loop and the end of every window, through Qt.
#include "ui/qt/qt_toolkit.h"

#include <QApplication>

#include "ui/qt/hotkey_dialog.h"

namespace krv::ui {

std::unique_ptr<view::HotkeyDialogView> QtToolkit::make_hotkey_dialog(int x, int y,
                                                                      const view::HotkeyPrefill& prefill) {
    return std::make_unique<HotkeyDialog>(main_window_, x, y, prefill);
}

void QtToolkit::run_event_loop() {
    QApplication::exec();
}

void QtToolkit::close_all_windows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->hide();
    }
}

}  // namespace krv::ui

// The Qt toolkit as the application sees it: new hotkey dialogs, the event loop, closing every window.
#pragma once

#include <memory>

#include "ui/qt/main_window.h"
#include "view/toolkit.h"

namespace krv::ui {

class QtToolkit : public view::Toolkit {
  public:
    explicit QtToolkit(MainWindow& main_window) : main_window_(main_window) {}

    std::unique_ptr<view::HotkeyDialogView> make_hotkey_dialog(int x, int y,
                                                               const view::HotkeyPrefill& prefill) override;
    void run_event_loop() override;
    void close_all_windows() override;

  private:
    MainWindow& main_window_;
};

}  // namespace krv::ui

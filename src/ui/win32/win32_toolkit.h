// The Win32 toolkit as the application sees it: new hotkey dialogs, the message loop, closing every window.
#pragma once

#include <memory>

#include "ui/win32/main_window.h"
#include "view/toolkit.h"

namespace krv::ui::win32 {

class Win32Toolkit final : public view::Toolkit {
  public:
    explicit Win32Toolkit(MainWindow& main_window) : main_window_(main_window) {}

    std::unique_ptr<view::HotkeyDialogView> make_hotkey_dialog(int x, int y,
                                                               const view::HotkeyPrefill& prefill) override;
    // The UI thread's message loop; the main window and the dialogs get their keyboard navigation (Tab
    // between the controls, Esc in a dialog) from IsDialogMessage.
    void run_event_loop() override;
    void close_all_windows() override;

  private:
    MainWindow& main_window_;
};

}  // namespace krv::ui::win32

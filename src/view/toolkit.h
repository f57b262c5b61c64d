// What the program needs of the UI toolkit besides its windows: new dialogs and the event loop.
#pragma once

#include <memory>
#include <string>

#include "view/hotkey_dialog_view.h"

namespace krv::view {

// The texts a new hotkey dialog starts with in its process and title fields.
struct HotkeyPrefill {
    std::string process;
    std::string title;
};

class Toolkit {
  public:
    virtual ~Toolkit() = default;

    // A new, not yet shown hotkey dialog: a top-level window owned by the main window (it goes with it),
    // not modal, its outer frame's top-left corner at (x, y), its size hotkeys::DIALOG_WIDTH x
    // DIALOG_HEIGHT, its fields at their initial values and the prefill.
    virtual std::unique_ptr<HotkeyDialogView> make_hotkey_dialog(int x, int y,
                                                                 const HotkeyPrefill& prefill) = 0;
    // Runs the UI thread's event loop; returns when it ends.
    virtual void run_event_loop() = 0;
    // Takes every window of the toolkit off the screen at once: the program is about to end.
    virtual void close_all_windows() = 0;
};

}  // namespace krv::view

// What one hotkey settings dialog does: the value lists it offers, its list of the table, and the entries
// its two buttons add and delete.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "hotkeys/hotkey_table.h"
#include "platform/window_api.h"
#include "view/hotkey_dialog_view.h"

namespace krv::app {

// What a dialog works on. It reads the table on the UI thread, which is the table's only writer, and
// changes it only through the two calls, which write the file, ask for a registration pass and refresh
// the list of every open dialog, this one included.
struct HotkeyDialogHost {
    const hotkeys::HotkeyTable& table;
    // The failure of the last write of the hotkey file; empty when it was written.
    const std::string& save_problem;
    platform::WindowApi& windows;
    std::function<void(const hotkeys::HotkeyTarget&)> add_or_replace;
    std::function<void(std::size_t position)> remove;
};

// One dialog, UI thread only. Not modal; any number may be open at once. Closing it changes nothing.
class HotkeyDialogController {
  public:
    HotkeyDialogController(std::unique_ptr<view::HotkeyDialogView> view, HotkeyDialogHost host);
    HotkeyDialogController(const HotkeyDialogController&) = delete;
    HotkeyDialogController& operator=(const HotkeyDialogController&) = delete;

    // The process names of the candidate windows, each once, in code-point order. The text typed in the
    // field stays; when the windows cannot be listed the values stay as they were.
    void update_proc_values();
    // The titles of the candidate windows of the process named in the process field (the whole name,
    // any case). The text typed in the title field stays.
    void update_title_values();
    // One row per entry of the table, in table order, and the last save's failure, if it failed.
    void refresh_list();
    // "登録": the entry the fields describe replaces the one with the same combination, or is appended.
    void add_hotkey();
    // "削除": deletes the entry of the topmost selected row; nothing when no row is selected.
    void del_hotkey();

    bool is_open() const { return open_; }
    view::HotkeyDialogView& view() { return *view_; }

  private:
    std::unique_ptr<view::HotkeyDialogView> view_;
    HotkeyDialogHost host_;
    bool open_ = true;
};

}  // namespace krv::app

// The hotkey settings dialog as the program drives it, whatever toolkit draws it.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hotkeys/dialog_model.h"

namespace krv::view {

// One row of the dialog's list: Mod, Key, Desk, Proc, Title, Send.
using HotkeyRow = std::array<std::string, 6>;

// What a dialog reports; its owner sets these once.
struct HotkeyDialogEvents {
    // A left press on the process or title drop-down (on its arrow, or on its text), or its list opened
    // from the keyboard: before the list opens.
    std::function<void()> on_process_press;
    std::function<void()> on_title_press;
    // The keyboard focus left the process field (not for its own drop-down list).
    std::function<void()> on_process_focus_lost;
    std::function<void()> on_add;     // "登録"
    std::function<void()> on_delete;  // "削除"
    std::function<void()> on_closed;  // closed by the user; the view is hidden and may be destroyed later
};

// One dialog: the input grid of hotkeys::INPUT_GRID over the list of hotkeys::LIST_COLUMNS, laid out when
// it is made. It only lays out, draws and reports.
class HotkeyDialogView {
  public:
    virtual ~HotkeyDialogView() = default;

    void set_events(HotkeyDialogEvents events) { events_ = std::move(events); }

    // The text a drop-down shows: the chosen value, or what was typed into an editable one.
    virtual std::string field_text(hotkeys::Field field) const = 0;
    // Replaces an editable drop-down's values; the text in its field stays as it is.
    virtual void set_field_values(hotkeys::Field field, const std::vector<std::string>& values) = 0;
    // Replaces every row of the list.
    virtual void set_rows(const std::vector<HotkeyRow>& rows) = 0;
    // The topmost selected row's position; none when nothing is selected.
    virtual std::optional<std::size_t> first_selected_row() const = 0;
    // A line under the list that tells the user what went wrong (the table could not be written), in
    // red; empty: no line.
    virtual void set_problem(const std::string& text) = 0;
    virtual void show() = 0;

  protected:
    HotkeyDialogEvents events_;
};

}  // namespace krv::view

// One hotkey settings dialog's behaviour over the hotkey table and the open windows.
#include "app/hotkey_dialog_controller.h"

#include <optional>
#include <utility>
#include <vector>

namespace krv::app {

using hotkeys::Field;

HotkeyDialogController::HotkeyDialogController(std::unique_ptr<view::HotkeyDialogView> view,
                                               HotkeyDialogHost host)
    : view_(std::move(view)), host_(std::move(host)) {
    view_->set_events(view::HotkeyDialogEvents{
        [this] { update_proc_values(); },
        [this] { update_title_values(); },
        [this] { update_title_values(); },
        [this] { add_hotkey(); },
        [this] { del_hotkey(); },
        [this] { open_ = false; },
    });
    refresh_list();
}

void HotkeyDialogController::update_proc_values() {
    if (const auto values = hotkeys::process_values(host_.windows)) {
        view_->set_field_values(Field::kProcess, *values);
    }
}

void HotkeyDialogController::update_title_values() {
    if (const auto values = hotkeys::title_values(host_.windows, view_->field_text(Field::kProcess))) {
        view_->set_field_values(Field::kTitle, *values);
    }
}

void HotkeyDialogController::refresh_list() {
    std::vector<view::HotkeyRow> rows;
    for (const hotkeys::HotkeyEntry& entry : host_.table.entries()) {
        rows.push_back(hotkeys::list_cells(entry));
    }
    view_->set_rows(rows);
    view_->set_problem(host_.save_problem);
}

void HotkeyDialogController::add_hotkey() {
    const std::optional<hotkeys::HotkeyTarget> target =
        hotkeys::target_from_fields(view_->field_text(Field::kModifiers), view_->field_text(Field::kKey),
                                    view_->field_text(Field::kDesktop), view_->field_text(Field::kProcess),
                                    view_->field_text(Field::kTitle), view_->field_text(Field::kSendKey));
    if (!target) return;  // the read-only fields always hold a name of their tables
    // The host refreshes every open dialog's list, this one's included.
    host_.add_or_replace(*target);
}

void HotkeyDialogController::del_hotkey() {
    // Row i shows entry i: every change refreshes every open list.
    if (const auto row = view_->first_selected_row()) host_.remove(*row);
}

}  // namespace krv::app

// The window list's behaviour over the inventory.
#include "ui/window_list_controller.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "view/cell_edit.h"
#include "view/rows.h"

namespace krv::ui {

WindowListController::WindowListController(MainWindow& root, inventory::WindowManager& wm,
                                           platform::VirtualDesktopService& desktops,
                                           std::function<void()> save_data)
    : root_(root), tree_(*root.tree), wm_(wm), desktops_(desktops), save_data_(std::move(save_data)) {}

void WindowListController::refresh_data() {
    wm_.refresh();
    std::string current;
    try {
        current = desktops_.current_desktop().id;
    } catch (const platform::SystemError&) {
        // The selector and the list keep what they show.
        return;
    }
    std::vector<std::string> labels;
    int selected = 0;
    for (std::size_t i = 0; i < wm_.desktops.size(); ++i) {
        labels.push_back(view::desktop_label(wm_.desktops[i], i));
        if (wm_.desktops[i].id == current) selected = static_cast<int>(i);
    }
    root_.set_desktop_labels(labels, selected);
    update_tree_view();
}

void WindowListController::update_tree_view() {
    view_map.clear();
    const auto desktop = wm_.get_desktop_by_index(root_.selected_desktop());
    if (!desktop) {
        tree_.replace_rows({});
        return;
    }
    const std::vector<inventory::WindowDataPtr> records = view::order_for_view(wm_.get_windows(desktop->id));
    const std::vector<RowId> rows = tree_.replace_rows(records);
    // Identifiers only grow, so every insertion lands at the end of the map.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        view_map.emplace_hint(view_map.end(), rows[i], records[i]);
    }
}

void WindowListController::on_desktop_change() {
    update_tree_view();
}

view::RowValues WindowListController::get_tree_values(const inventory::WindowData& wd) const {
    return view::tree_values(wd);
}

void WindowListController::update_tree_item(RowId row, const inventory::WindowData& wd) {
    tree_.update_row(row, wd);
}

void WindowListController::sort_tree(std::string_view col, bool rev) {
    const std::optional<int> position = view::column_position(col);
    if (!position) return;
    tree_.sort_by(*position, rev);
    next_descending_[static_cast<std::size_t>(*position - 1)] = !rev;
}

std::pair<std::string_view, bool> WindowListController::heading_action(int position) const {
    const auto index = static_cast<std::size_t>(position - 1);
    return {view::kColumns.at(index).id, next_descending_.at(index)};
}

inventory::WindowDataPtr WindowListController::first_selected_record() const {
    const std::vector<RowId> selected = tree_.selected_rows();
    if (selected.empty()) return nullptr;
    const auto it = view_map.find(selected.front());
    return it == view_map.end() ? nullptr : it->second;
}

void WindowListController::on_click(QPoint pos) {
    const auto row = tree_.row_at(pos.y());
    if (!row) return;
    const int position = tree_.position_at(pos.x());
    if (position == view::kKeepPosition) {
        toggle_keep(*row);
    } else if (position == view::kPinPosition) {
        toggle_pin(*row);
    }
}

void WindowListController::toggle_keep(RowId row) {
    const auto it = view_map.find(row);
    if (it == view_map.end()) return;
    inventory::WindowData& wd = *it->second;
    wd.keep = !wd.keep;
    update_tree_item(row, wd);
    save_data_();
}

void WindowListController::toggle_pin(RowId row) {
    const auto it = view_map.find(row);
    if (it == view_map.end()) return;
    inventory::WindowData& wd = *it->second;
    // The record's flag as the list shows it decides; the window's live state is not asked first.
    try {
        if (wd.is_pinned) {
            desktops_.unpin_window(wd.hwnd);
        } else {
            desktops_.pin_window(wd.hwnd);
        }
    } catch (const platform::SystemError&) {
        // The window closed or the service refused it: the flag, the row and the file stay as they are.
        return;
    }
    wd.is_pinned = !wd.is_pinned;
    update_tree_item(row, wd);
    save_data_();
}

void WindowListController::on_double_click(QPoint pos) {
    const int position = tree_.position_at(pos.x());
    if (!view::is_editable(position)) return;
    const auto row = tree_.row_at(pos.y());
    if (!row) return;
    const auto rect = tree_.cell_rect(*row, position);
    if (!rect) return;  // scrolled out of view
    tree_.open_editor(*row, position, *rect, tree_.cell_text(*row, position));
}

void WindowListController::save_edit() {
    const CellEditor* editor = tree_.editor();
    if (editor == nullptr) return;
    // Looked up again: the list may have been rebuilt while the editor was open.
    const auto it = view_map.find(tree_.editor_row());
    if (it != view_map.end() &&
        view::apply_cell_edit(*it->second, tree_.editor_position(), editor->text().toStdString())) {
        update_tree_item(it->first, *it->second);
        save_data_();
    }
    tree_.close_editor();
}

}  // namespace krv::ui

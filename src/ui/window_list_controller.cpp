// The window list's behaviour over the inventory.
#include "ui/window_list_controller.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "view/cell_edit.h"
#include "view/rows.h"

namespace krv::ui {

void ViewMap::assign(const std::vector<RowId>& ids, const std::vector<inventory::WindowDataPtr>& records) {
    entries_.clear();
    entries_.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        entries_.emplace_back(ids[i], records[i]);
    }
}

ViewMap::const_iterator ViewMap::find(RowId row) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), row,
                                     [](const value_type& entry, RowId id) { return entry.first < id; });
    return it != entries_.end() && it->first == row ? it : entries_.end();
}

const inventory::WindowDataPtr& ViewMap::at(RowId row) const {
    const auto it = find(row);
    if (it == end()) throw std::out_of_range("no such row in the list");
    return it->second;
}

WindowListController::WindowListController(MainWindow& root, inventory::WindowManager& wm,
                                           platform::VirtualDesktopService& desktops,
                                           std::function<void()> save_data)
    : root_(root), tree_(*root.tree), wm_(wm), desktops_(desktops), save_data_(std::move(save_data)) {
    tree_.before_read = [this] { settle(); };
}

WindowListController::~WindowListController() {
    // The list outlives its controller.
    tree_.before_read = nullptr;
}

void WindowListController::refresh_data() {
    if (refresh_selector()) update_tree_view();
}

bool WindowListController::refresh_selector() {
    wm_.refresh();
    std::string current;
    try {
        current = desktops_.current_desktop().id;
    } catch (const platform::SystemError&) {
        // The selector and the list keep what they show.
        return false;
    }
    std::vector<std::string> labels;
    int selected = 0;
    for (std::size_t i = 0; i < wm_.desktops.size(); ++i) {
        labels.push_back(view::desktop_label(wm_.desktops[i], i));
        if (wm_.desktops[i].id == current) selected = static_cast<int>(i);
    }
    root_.set_desktop_labels(labels, selected);
    return true;
}

void WindowListController::update_tree_view() {
    view_map.clear();
    pending_desktop_.reset();
    const auto desktop = wm_.get_desktop_by_index(root_.selected_desktop());
    if (!desktop) {
        tree_.replace_rows({});
        return;
    }
    // A hidden list is built when it is next shown or read, from the inventory as it is then. Every
    // restore ends in a rebuild, at start-up and on every tray click, mostly while the window is hidden;
    // with a large layout file that rebuild would cost more than the rest of the restore, and would make
    // a record of every remembered row of the desktop.
    pending_desktop_ = desktop->id;
    if (tree_.isVisible()) {
        settle();
    } else {
        // The old rows go now: they are out of date, and a large list's rows are worth giving back.
        tree_.replace_rows({});
    }
}

void WindowListController::settle() {
    if (!pending_desktop_) return;
    // Taken out first: building the rows reads the list, which would come back here.
    const std::string desktop_id = std::move(*pending_desktop_);
    pending_desktop_.reset();
    const std::vector<inventory::WindowDataPtr> records = view::order_for_view(wm_.get_windows(desktop_id));
    view_map.assign(tree_.replace_rows(records), records);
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

const ViewMap& WindowListController::row_records() {
    settle();
    return view_map;
}

inventory::WindowDataPtr WindowListController::first_selected_record() {
    settle();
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
    settle();
    const auto it = view_map.find(row);
    if (it == view_map.end()) return;
    inventory::WindowData& wd = *it->second;
    wd.keep = !wd.keep;
    update_tree_item(row, wd);
    save_data_();
}

void WindowListController::toggle_pin(RowId row) {
    settle();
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
    settle();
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

// The window list's behaviour over the inventory.
#include "app/window_list_controller.h"

#include <algorithm>
#include <stdexcept>

#include "platform/system_error.h"
#include "view/cell_edit.h"
#include "view/rows.h"

namespace krv::app {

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

WindowListController::WindowListController(view::MainWindowView& root, inventory::WindowManager& wm,
                                           platform::VirtualDesktopService& desktops,
                                           std::function<void()> save_data)
    : root_(root), list_(root.list()), wm_(wm), desktops_(desktops), save_data_(std::move(save_data)) {
    list_.set_rows(&rows_);
}

WindowListController::~WindowListController() {
    // The list outlives its controller, and must not draw rows that are gone.
    list_.set_rows(nullptr);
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
    const std::vector<platform::Desktop>& desktops = wm_.desktops();
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        labels.push_back(view::desktop_label(desktops[i], i));
        if (desktops[i].id == current) selected = static_cast<int>(i);
    }
    root_.set_desktop_labels(labels, selected);
    return true;
}

void WindowListController::clear_rows() {
    view_map_.clear();
    rows_.clear();
    list_.rows_replaced();
}

void WindowListController::update_tree_view() {
    pending_desktop_.reset();
    const auto desktop = wm_.get_desktop_by_index(root_.selected_desktop());
    // The old rows go now: they are out of date, and a large list's rows are worth giving back.
    clear_rows();
    if (!desktop) return;
    // A hidden list is built when it is next shown or read, from the inventory as it is then. Every
    // restore ends in a rebuild, at start-up and on every tray click, mostly while the window is hidden;
    // with a large layout file that rebuild would cost more than the rest of the restore, and would make
    // a record of every remembered row of the desktop.
    pending_desktop_ = desktop->id;
    if (list_.is_shown()) build_pending_rows();
}

void WindowListController::build_pending_rows() {
    if (!pending_desktop_) return;
    const std::string desktop_id = std::move(*pending_desktop_);
    pending_desktop_.reset();
    const std::vector<inventory::WindowDataPtr> records = view::order_for_view(wm_.get_windows(desktop_id));
    view_map_.assign(rows_.replace(records), records);
    list_.rows_replaced();
}

void WindowListController::on_desktop_change() {
    update_tree_view();
}

void WindowListController::update_tree_item(RowId row, const inventory::WindowData& wd) {
    build_pending_rows();
    const auto index = rows_.index_of(row);
    if (!index) return;
    rows_.render_again(*index, wd);
    list_.row_changed(*index);
}

void WindowListController::sort_tree(std::string_view col, bool rev) {
    const std::optional<int> position = view::column_position(col);
    if (!position) return;
    build_pending_rows();
    list_.rows_moved(rows_.sort_by(*position, rev));
    next_descending_[static_cast<std::size_t>(*position - 1)] = !rev;
}

std::pair<std::string_view, bool> WindowListController::heading_action(int position) const {
    const auto index = static_cast<std::size_t>(position - 1);
    return {view::kColumns.at(index).id, next_descending_.at(index)};
}

const ViewMap& WindowListController::row_records() {
    build_pending_rows();
    return view_map_;
}

const view::ListRows& WindowListController::rows() {
    build_pending_rows();
    return rows_;
}

inventory::WindowDataPtr WindowListController::first_selected_record() {
    build_pending_rows();
    const std::vector<std::size_t> selected = list_.selected_indices();
    if (selected.empty() || selected.front() >= rows_.size()) return nullptr;
    const auto it = view_map_.find(rows_.at(selected.front()).id);
    return it == view_map_.end() ? nullptr : it->second;
}

void WindowListController::on_click(view::Point pos) {
    build_pending_rows();
    const auto index = list_.index_at(pos.y);
    if (!index || *index >= rows_.size()) return;
    const RowId row = rows_.at(*index).id;
    const int position = list_.position_at(pos.x);
    if (position == view::kKeepPosition) {
        toggle_keep(row);
    } else if (position == view::kPinPosition) {
        toggle_pin(row);
    }
}

void WindowListController::toggle_keep(RowId row) {
    build_pending_rows();
    const auto it = view_map_.find(row);
    if (it == view_map_.end()) return;
    inventory::WindowData& wd = *it->second;
    wd.keep = !wd.keep;
    update_tree_item(row, wd);
    save_data_();
}

void WindowListController::toggle_pin(RowId row) {
    const auto it = view_map_.find(row);
    if (it == view_map_.end()) return;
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

void WindowListController::on_double_click(view::Point pos) {
    const int position = list_.position_at(pos.x);
    if (!view::is_editable(position)) return;
    build_pending_rows();
    const auto index = list_.index_at(pos.y);
    if (!index || *index >= rows_.size()) return;
    const auto rect = list_.cell_rect(*index, position);
    if (!rect) return;  // scrolled out of view
    editor_ = {rows_.at(*index).id, position};
    list_.open_editor(*rect, rows_.cell_text(*index, position));
}

void WindowListController::save_edit() {
    if (!editor_) return;
    build_pending_rows();
    const auto [row, position] = *editor_;
    // Looked up again: the list may have been rebuilt while the editor was open.
    const auto it = view_map_.find(row);
    if (it != view_map_.end() && view::apply_cell_edit(*it->second, position, list_.editor_text())) {
        update_tree_item(row, *it->second);
        save_data_();
    }
    close_editor();
}

void WindowListController::close_editor() {
    editor_.reset();
    list_.close_editor();
}

}  // namespace krv::app

// What the window list does: refresh and rebuild from the inventory, the heading sort, and the presses,
// double clicks and edits that change the inventory's own records.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inventory/window_manager.h"
#include "platform/virtual_desktops.h"
#include "view/columns.h"
#include "view/list_rows.h"
#include "view/main_window_view.h"

namespace krv::app {

using view::RowId;

// Row identifier -> the record shown in that row. A rebuild hands out identifiers in ascending order, so the
// pairs are one sorted array: a list of many thousand rows then costs one allocation, not a tree node a row.
class ViewMap {
  public:
    using value_type = std::pair<RowId, inventory::WindowDataPtr>;
    using const_iterator = std::vector<value_type>::const_iterator;

    // `ids` ascending, one per record.
    void assign(const std::vector<RowId>& ids, const std::vector<inventory::WindowDataPtr>& records);
    void clear() { entries_.clear(); }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator find(RowId row) const;
    std::size_t count(RowId row) const { return find(row) == end() ? 0 : 1; }
    // Throws std::out_of_range for a row not in the map.
    const inventory::WindowDataPtr& at(RowId row) const;

  private:
    std::vector<value_type> entries_;
};

// Runs on the UI thread only. The rows show the inventory's records themselves, not copies, so an
// edit here is an edit of the inventory.
class WindowListController {
  public:
    // `root` holds the list and the desktop selector; `save_data` rewrites the layout file after a change.
    WindowListController(view::MainWindowView& root, inventory::WindowManager& wm,
                         platform::VirtualDesktopService& desktops, std::function<void()> save_data);
    ~WindowListController();
    WindowListController(const WindowListController&) = delete;
    WindowListController& operator=(const WindowListController&) = delete;

    // Refreshes the inventory, refills the selector on the current desktop and rebuilds. Never throws a
    // platform failure: when the current desktop cannot be asked the selector and list stay as they are.
    void refresh_data();
    // refresh_data without its rebuild, for a caller that rebuilds right after its own work (a restore):
    // nothing can look at the list in between, and a shown list of a large layout file is costly to build
    // twice. False when the current desktop could not be asked and the selector kept what it showed.
    bool refresh_selector();
    // Rebuilds the rows of the selected desktop from the inventory as it is, without refreshing it; a
    // hidden list builds them when it is next shown or read.
    void update_tree_view();
    void on_desktop_change();
    void update_tree_item(RowId row, const inventory::WindowData& wd);
    // Sorts the rows by the column `col` and gives its heading the other direction for the next click.
    void sort_tree(std::string_view col, bool rev);
    // The heading's click action now: its column and whether it sorts descending.
    std::pair<std::string_view, bool> heading_action(int position) const;

    void on_click(view::Point pos);
    void toggle_keep(RowId row);
    void on_double_click(view::Point pos);
    void save_edit();
    // Removes the in-place editor, if one is open, and forgets its text.
    void close_editor();

    // Row identifier -> the record shown in that row; exactly the rows now in the list.
    const ViewMap& row_records();
    // The rows as the list shows them, in display order.
    const view::ListRows& rows();
    // The record of the topmost selected row; null when nothing is selected or that row has none.
    inventory::WindowDataPtr first_selected_record();

  private:
    void toggle_pin(RowId row);
    // Builds the rows of a rebuild that was put off while the list was hidden.
    void build_pending_rows();
    void clear_rows();

    view::MainWindowView& root_;
    view::WindowListView& list_;
    inventory::WindowManager& wm_;
    platform::VirtualDesktopService& desktops_;
    std::function<void()> save_data_;

    view::ListRows rows_;
    ViewMap view_map_;
    // The desktop of a rebuild put off while the list is hidden.
    std::optional<std::string> pending_desktop_;
    // Per heading, whether its next click sorts descending; outlives rebuilds.
    std::array<bool, view::kColumnCount> next_descending_{};
    std::optional<std::pair<RowId, int>> editor_;
};

}  // namespace krv::app

// What the window list does: refresh and rebuild from the inventory, the heading sort, and the presses,
// double clicks and edits that change the inventory's own records.
#pragma once

#include <QPoint>

#include <array>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "inventory/window_manager.h"
#include "platform/virtual_desktops.h"
#include "ui/main_window.h"
#include "ui/window_list.h"
#include "view/columns.h"

namespace krv::ui {

using ViewMap = std::map<RowId, inventory::WindowDataPtr>;

// Runs on the UI thread only. The rows show the inventory's records themselves, not copies, so an
// edit here is an edit of the inventory.
class WindowListController {
  public:
    // `root` holds the list and the desktop selector; `save_data` rewrites the layout file after a change.
    WindowListController(MainWindow& root, inventory::WindowManager& wm,
                         platform::VirtualDesktopService& desktops, std::function<void()> save_data);

    // Refreshes the inventory, refills the selector on the current desktop and rebuilds. Never throws a
    // platform failure: when the current desktop cannot be asked the selector and list stay as they are.
    void refresh_data();
    // Rebuilds the rows of the selected desktop from the inventory as it is, without refreshing it.
    void update_tree_view();
    void on_desktop_change();
    view::RowValues get_tree_values(const inventory::WindowData& wd) const;
    void update_tree_item(RowId row, const inventory::WindowData& wd);
    // Sorts the rows by the column `col` and gives its heading the other direction for the next click.
    void sort_tree(std::string_view col, bool rev);
    // The heading's click action now: its column and whether it sorts descending.
    std::pair<std::string_view, bool> heading_action(int position) const;

    void on_click(QPoint pos);
    void toggle_keep(RowId row);
    void toggle_pin(RowId row);
    void on_double_click(QPoint pos);
    void save_edit();

    // Row identifier -> the record shown in that row; exactly the rows now in the list.
    const ViewMap& row_records() const { return view_map; }
    // The record of the topmost selected row; null when nothing is selected or that row has none.
    inventory::WindowDataPtr first_selected_record() const;

  private:
    MainWindow& root_;
    WindowList& tree_;
    inventory::WindowManager& wm_;
    platform::VirtualDesktopService& desktops_;
    std::function<void()> save_data_;
    ViewMap view_map;
    // Per heading, whether its next click sorts descending; outlives rebuilds.
    std::array<bool, view::kColumnCount> next_descending_{};
};

}  // namespace krv::ui

// What the window list shows: each record's cell texts, the rebuild order, the heading sort and the
// desktop selector's labels. No toolkit: the list widget only renders what these decide.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "inventory/window_data.h"
#include "platform/virtual_desktops.h"
#include "view/columns.h"

namespace krv::view {

using RowValues = std::array<std::string, kColumnCount>;

// What a rendered row shows of the record fields that change under it without an edit: an inventory
// refresh rebinds kept records in place (their pinned state above all). A row keeps these as they were
// when it was rendered, so the list shows what it showed until the row is re-rendered or rebuilt. The
// process and the title are part of a record's key and change only through an edit, which re-renders.
struct RowFacts {
    bool keep = false;
    bool is_pinned = false;
    // The record's layout_rectangle.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

RowFacts row_facts(const inventory::WindowData& wd);

// The text of the cell at display position `position` (1-based) of a row rendered from `wd` with
// `facts`; empty for a position outside the columns.
std::string cell_text(const inventory::WindowData& wd, const RowFacts& facts, int position);

// The eight cell texts of a record, in column order: "☑"/"☐", "📌" or nothing, process, title, and
// the rectangle in decimal.
RowValues tree_values(const inventory::WindowData& wd);

// The selector's text for the desktop at 0-based `index`: its name, or "デスクトップ N" (N = index + 1)
// when it has none.
std::string desktop_label(const platform::Desktop& desktop, std::size_t index);

// The rebuild order: kept records first, then by lower-cased process name in code-point order; records
// equal in both keep their order (stable).
std::vector<inventory::WindowDataPtr> order_for_view(std::vector<inventory::WindowDataPtr> records);

// The heading sort of rendered rows: by integer when every text converts by the integer text rule,
// else by code points, case-sensitive. Stable in both directions. Returns the indices of `texts` in
// their new order.
std::vector<std::size_t> heading_sort_order(const std::vector<std::string>& texts, bool descending);

}  // namespace krv::view

// The window list's rows in display order, without a toolkit: what each row shows and the heading sort's
// moves. Every toolkit's list renders from one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventory/window_data.h"
#include "view/rows.h"

namespace krv::view {

// Identifies a row for the whole run: never given to a second row.
using RowId = std::uint64_t;

// A row holds its record and the facts it was rendered with, and renders a cell only when asked, so a
// list of a hundred thousand records costs a few dozen bytes a row and nothing per cell never shown.
class ListRows {
  public:
    struct Row {
        RowId id;
        inventory::WindowDataPtr record;
        RowFacts facts;
    };

    // Replaces every row with one per record, in this order; returns the new rows' identifiers, ascending.
    std::vector<RowId> replace(const std::vector<inventory::WindowDataPtr>& records);
    void clear();

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const Row& at(std::size_t index) const { return rows_.at(index); }
    std::optional<std::size_t> index_of(RowId id) const;

    // The text of the cell at display position `position` (1-based); empty outside the columns.
    std::string cell_text(std::size_t index, int position) const;
    bool keeps(std::size_t index) const { return rows_.at(index).facts.keep; }

    // Renders the row again from `wd`, its own record.
    void render_again(std::size_t index, const inventory::WindowData& wd);

    // Moves the rows into the heading sort's order of the column at `position`. Returns the old positions
    // in their new order, so that a toolkit can move its selection with the rows.
    std::vector<std::size_t> sort_by(int position, bool descending);

  private:
    std::vector<Row> rows_;
    RowId next_id_ = 1;
};

}  // namespace krv::view

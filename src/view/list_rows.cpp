// The window list's rows: replacement, rendering and the heading sort's moves.
#include "view/list_rows.h"

#include <algorithm>
#include <utility>

namespace krv::view {

// Keeps the rows in display order, each pairing a shared record with the facts it was last
// rendered with, and makes cell texts on request. Replacing the rows hands out fresh ids in
// ascending order, and a heading sort then permutes the rows without changing their ids. An index
// therefore goes stale after a sort, while an id still finds its row.
std::vector<RowId> ListRows::replace(const std::vector<inventory::WindowDataPtr>& records) {
    std::vector<RowId> ids;
    ids.reserve(records.size());
    rows_.clear();
    // A large list's old rows are worth giving back before the new ones are made.
    rows_.shrink_to_fit();
    rows_.reserve(records.size());
    for (const auto& record : records) {
        rows_.push_back({next_id_, record, row_facts(*record)});
        ids.push_back(next_id_++);
    }
    return ids;
}

void ListRows::clear() {
    rows_.clear();
    rows_.shrink_to_fit();
}

std::optional<std::size_t> ListRows::index_of(RowId id) const {
    // Scans linearly because a heading sort leaves the ids out of ascending order, where a binary
    // search could miss rows.
    const auto it = std::find_if(rows_.begin(), rows_.end(), [id](const Row& r) { return r.id == id; });
    if (it == rows_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - rows_.begin());
}

std::string ListRows::cell_text(std::size_t index, int position) const {
    const Row& row = rows_.at(index);
    return view::cell_text(*row.record, row.facts, position);
}

void ListRows::render_again(std::size_t index, const inventory::WindowData& wd) {
    rows_.at(index).facts = row_facts(wd);
}

std::vector<std::size_t> ListRows::sort_by(int position, bool descending) {
    std::vector<std::string> texts;
    texts.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The keys are the texts as last rendered, so the order matches what the list shows even
        // if a record has changed since.
        texts.push_back(cell_text(i, position));
    }
    std::vector<std::size_t> order = heading_sort_order(texts, descending);
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (const std::size_t old : order) {
        // The order names each old index once, so no row is moved from twice; {2, 0, 1} puts old
        // row 2 first.
        sorted.push_back(std::move(rows_[old]));
    }
    rows_ = std::move(sorted);
    return order;
}

}  // namespace krv::view

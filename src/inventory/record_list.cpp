// A desktop's records, with a layout file's rows made into records only when asked for.
#include "inventory/record_list.h"

#include <limits>
#include <stdexcept>

namespace krv::inventory {

// An entry is either a finished record or a position in rows_, and the readers choose by whether
// its record is null: a made record answers for itself, a row is answered from rows_. Subscripting
// and make_all turn rows into records in place. All row entries share the one rows_ pointer, so
// that object must outlive them.
void RecordList::push_row(const SavedSettings& rows, std::size_t position) {
    if (rows_ != nullptr && rows_ != &rows) throw std::logic_error("record list: rows of two sources");
    if (position >= rows.size() || position > std::numeric_limits<std::uint32_t>::max())
        throw std::out_of_range("record list: no such row");
    rows_ = &rows;
    entries_.push_back({nullptr, static_cast<std::uint32_t>(position)});
}

const WindowDataPtr& RecordList::operator[](std::size_t i) const {
    Entry& entry = entries_.at(i);
    // The source makes a new object on each call, so the result is stored here; later callers then
    // share it and see each other's edits.
    if (!entry.record) entry.record = (*rows_)[entry.row];
    return entry.record;
}

std::string_view RecordList::process(std::size_t i) const {
    const Entry& entry = entries_[i];
    return entry.record ? std::string_view(entry.record->process) : rows_->process(entry.row);
}

std::string_view RecordList::title(std::size_t i) const {
    const Entry& entry = entries_[i];
    return entry.record ? std::string_view(entry.record->title) : rows_->title(entry.row);
}

bool RecordList::is_pinned(std::size_t i) const {
    const Entry& entry = entries_[i];
    return entry.record ? entry.record->is_pinned : rows_->is_pinned(entry.row);
}

LayoutRecord RecordList::layout_record(std::size_t i) const {
    const Entry& entry = entries_[i];
    return entry.record ? layout_record_of(*entry.record) : rows_->layout_record(entry.row);
}

void RecordList::make_all() const {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].record) rows.push_back(entries_[i].row);
    }
    // A list without row entries may still have a null rows_, so leave before using it.
    if (rows.empty()) return;
    // One block for all of them, as the refresh makes the file's records.
    std::vector<WindowDataPtr> made = rows_->records(rows);
    std::size_t next = 0;
    // Same order as the first loop: for row 4, a record, row 7, made[0] goes to entry 0 and
    // made[1] to entry 2.
    for (Entry& entry : entries_) {
        if (!entry.record) entry.record = std::move(made[next++]);
    }
}

}  // namespace krv::inventory

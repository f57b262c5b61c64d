// The layout file's records in a compact form: one text buffer, fixed-size rows, an index built on demand.
#include "inventory/saved_settings.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace krv::inventory {

void SavedSettings::fill(WindowData& record, std::size_t position) const {
    const Row& row = rows_.at(position);
    record.hwnd = platform::kNoWindow;
    if (row.desktop == 0) {
        record.desktop_id.reset();
    } else {
        record.desktop_id = desktop_ids_[row.desktop - 1];
    }
    record.process = process(position);
    record.title = title(position);
    layout_values(record) = layout_values(row);
    record.keep = true;
}

WindowDataPtr SavedSettings::operator[](std::size_t position) const {
    auto record = std::make_shared<WindowData>();
    fill(*record, position);
    return record;
}

std::vector<WindowDataPtr> SavedSettings::records(const std::vector<std::size_t>& positions) const {
    std::vector<WindowDataPtr> made;
    if (positions.empty()) return made;
    // One array with one reference count: holding a single record keeps the whole block in memory,
    // the other records' strings included.
    const auto block = std::make_shared<WindowData[]>(positions.size());
    made.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        fill(block[i], positions[i]);
        // Each record shares the block's ownership.
        made.emplace_back(block, &block[i]);
    }
    return made;
}

LayoutRecord SavedSettings::layout_record(std::size_t position) const {
    LayoutRecord record{.process = process(position), .title = title(position)};
    layout_values(record) = layout_values(rows_.at(position));
    return record;
}

std::string_view SavedSettings::process(std::size_t position) const {
    const Row& row = rows_[position];
    return std::string_view(text_).substr(row.text, row.process_size);
}

std::string_view SavedSettings::title(std::size_t position) const {
    const Row& row = rows_[position];
    // The title has no offset of its own: with text 20 and process_size 11 it starts at 31.
    return std::string_view(text_).substr(row.text + row.process_size, row.title_size);
}

void SavedSettings::add(const LayoutRecord& record, const std::string* desktop_id) {
    // Offsets are 32 bits: far beyond the state files' size limit, which is where rows come from.
    if (text_.size() + record.process.size() + record.title.size() >
            std::numeric_limits<std::uint32_t>::max() ||
        rows_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("saved settings: too many records");
    }
    Row row{.text = static_cast<std::uint32_t>(text_.size()),
            .process_size = static_cast<std::uint32_t>(record.process.size()),
            .title_size = static_cast<std::uint32_t>(record.title.size())};
    layout_values(row) = layout_values(record);
    if (desktop_id != nullptr) {
        auto it = std::find(desktop_ids_.begin(), desktop_ids_.end(), *desktop_id);
        if (it == desktop_ids_.end()) it = desktop_ids_.insert(desktop_ids_.end(), *desktop_id);
        row.desktop = static_cast<std::uint32_t>(it - desktop_ids_.begin()) + 1;
    }
    text_.append(record.process).append(record.title);
    rows_.push_back(row);
    index_.reset();
}

LayoutRecord layout_record_of(const WindowData& record) {
    LayoutRecord row;
    layout_columns(row) = layout_columns(record);
    return row;
}

void SavedSettings::push_back(const WindowData& record) {
    // The views and the id pointer borrow from the record for this call only; add copies what they
    // refer to.
    add(layout_record_of(record), record.desktop_id ? &*record.desktop_id : nullptr);
}

void SavedSettings::clear() {
    // Assigning fresh containers, not clear(): a large file's room goes back once it is replaced.
    text_ = std::string();
    rows_ = std::vector<Row>();
    desktop_ids_.clear();
    index_.reset();
}

const SavedSettings::Index& SavedSettings::index() const {
    // KeyOf keeps this object's address, so the index would not survive a copy or move of the
    // owner; the deleted copy operations rule out both.
    if (!index_) index_ = std::make_unique<Index>(rows_.size(), KeyOf{this});
    return *index_;
}

WindowDataPtr SavedSettings::find_for_new_window(std::string_view process_name,
                                                 std::string_view window_title) const {
    const auto exact = first_of(index().find(process_name, window_title));
    const auto any_title = first_of(index().find(process_name, ""));
    if (!exact && !any_title) return nullptr;
    // The lower position wins: with an empty title at row 2 and the exact title at row 5, row 2 is
    // taken. A missing side counts as the largest 32-bit value, and since one side is present the
    // minimum is a real row.
    return (*this)[std::min(exact.value_or(std::numeric_limits<std::uint32_t>::max()),
                            any_title.value_or(std::numeric_limits<std::uint32_t>::max()))];
}

void SavedSettings::for_each_new_key(const std::vector<std::pair<std::string_view, std::string_view>>& taken,
                                     const std::function<void(std::size_t)>& on_row) const {
    // Without rows there is nothing to report, and no index is built.
    if (rows_.empty()) return;
    std::vector<bool> seen(rows_.size(), false);
    // An empty title is an ordinary key here, not a wildcard as in find_for_new_window: it rules
    // out only rows whose own title is empty.
    for (const auto& [process_name, window_title] : taken) {
        for (const std::uint32_t position : index().find(process_name, window_title))
            seen[position] = true;
    }
    // For rows A, B, A with B taken, only position 0 is reported: 1 is marked and 2 repeats an
    // earlier key. on_row must not add or clear rows, since seen is sized for the rows present at
    // the start.
    for (std::size_t position = 0; position < rows_.size(); ++position) {
        // Of rows with one key only the first enters.
        if (!seen[position] && index().is_first_of_key(static_cast<std::uint32_t>(position)))
            on_row(position);
    }
}

}  // namespace krv::inventory

// The layout file's records as the window manager last read them, held compactly and indexed by process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inventory/layout_file.h"
#include "inventory/record_index.h"
#include "inventory/window_data.h"

namespace krv::inventory {

// A record's values as a layout row; its views point into the record.
LayoutRecord layout_record_of(const WindowData& record);

// The records of a layout file in file order, each hwnd 0 and keep true. A file may hold many thousand
// rows of which a session uses a handful, so a row costs about its text plus 40 bytes here, and becomes
// a WindowData only when it is asked for. Nothing changes a row once it is read (the inventory and the
// placement work on records made from it), so every record made from a row holds the row's values.
class SavedSettings {
  public:
    SavedSettings() = default;
    SavedSettings(const SavedSettings&) = delete;
    SavedSettings& operator=(const SavedSettings&) = delete;

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }

    // The record at `position`, made anew on each call.
    WindowDataPtr operator[](std::size_t position) const;
    // The records of these rows, made anew, in that order. They share one allocation, which lives as long
    // as any of them: a large file's rows then cost no allocation and no reference count each.
    std::vector<WindowDataPtr> records(const std::vector<std::size_t>& positions) const;
    WindowDataPtr front() const { return (*this)[0]; }
    std::string_view process(std::size_t position) const;
    std::string_view title(std::size_t position) const;
    bool is_pinned(std::size_t position) const { return rows_[position].is_pinned; }
    int desktop_num(std::size_t position) const { return rows_[position].desktop_num; }
    // The row's desktop id, or null for none.
    const std::string* desktop_id(std::size_t position) const {
        const std::uint32_t desktop = rows_[position].desktop;
        return desktop == 0 ? nullptr : &desktop_ids_[desktop - 1];
    }
    // The row as it was read; its views point into this object.
    LayoutRecord layout_record(std::size_t position) const;

    // Appends a row; `desktop_id` null for none. A record's hwnd and keep are not kept: a row is remembered
    // and unbound by nature.
    void add(const LayoutRecord& row, const std::string* desktop_id);
    void push_back(const WindowData& record);
    void push_back(const WindowDataPtr& record) { push_back(*record); }
    void clear();
    // Room for this many rows and this much text, so that reading a file does not move them again and again.
    // Room never written to costs address space, not memory: the pages are never touched.
    void reserve(std::size_t rows, std::size_t text_bytes) {
        rows_.reserve(rows);
        text_.reserve(text_bytes);
    }

    // The first record in file order of this process whose title is empty or equal to `title` (exact,
    // case-sensitive), as new-window placement matches: an earlier row that leaves the title open wins
    // over a later exact one.
    WindowDataPtr find_for_new_window(std::string_view process, std::string_view title) const;

    // For the inventory's merge: calls `on_row` with the position of every row, in file order, whose
    // (process, title) is not the key of one of `taken` and not the key of an earlier row.
    void for_each_new_key(const std::vector<std::pair<std::string_view, std::string_view>>& taken,
                          const std::function<void(std::size_t)>& on_row) const;

    // In file order, a record made for each row.
    class const_iterator {
      public:
        using value_type = WindowDataPtr;
        using difference_type = std::ptrdiff_t;
        const_iterator(const SavedSettings* owner, std::size_t position)
            : owner_(owner), position_(position) {}
        WindowDataPtr operator*() const { return (*owner_)[position_]; }
        const_iterator& operator++() {
            ++position_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

      private:
        const SavedSettings* owner_;
        std::size_t position_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    // The values under the names of layout_values, so that they are copied as one.
    struct Row {
        std::uint32_t text = 0;  // offset of the process in text_; the title follows it
        std::uint32_t process_size = 0;
        std::uint32_t title_size = 0;
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t desktop_num = 0;
        std::uint32_t desktop = 0;  // 1 + the index of its id in desktop_ids_; 0 without an id
        bool is_pinned = false;
    };
    static_assert(sizeof(Row) == 40, "a row of a large file costs its text and these 40 bytes");

    struct KeyOf {
        const SavedSettings* owner;
        std::pair<std::string_view, std::string_view> operator()(std::uint32_t position) const {
            return {owner->process(position), owner->title(position)};
        }
    };
    using Index = RecordIndex<KeyOf>;

    // Sets every field of `record` from the row at `position`.
    void fill(WindowData& record, std::size_t position) const;
    // Built on the first look-up after a change: its views point into text_.
    const Index& index() const;

    std::string text_;
    std::vector<Row> rows_;
    std::vector<std::string> desktop_ids_;  // the few distinct ids the rows name
    mutable std::unique_ptr<Index> index_;
};

}  // namespace krv::inventory

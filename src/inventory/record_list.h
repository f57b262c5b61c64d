// One desktop's records in inventory order, where a layout file's row becomes a record only when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "inventory/layout_file.h"
#include "inventory/saved_settings.h"
#include "inventory/window_data.h"

namespace krv::inventory {

// A layout file may remember a hundred thousand windows of which a session sees a handful. A record that
// comes from the file and that nothing has bound, changed or asked for yet stays a row of the file (its
// position in the manager's saved_settings, a few bytes) and is made into a shared record the first time
// someone asks for it; from then on the list holds that record, so every caller sees the same object.
// Keys, flags and the values written to the file can be read without making the record.
//
// A row entry refers to the saved_settings it was pushed with: whoever replaces those rows makes the
// list's rows into records first (make_all).
class RecordList {
  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = WindowDataPtr;
        using difference_type = std::ptrdiff_t;
        using pointer = const WindowDataPtr*;
        using reference = const WindowDataPtr&;

        const_iterator() = default;
        const_iterator(const RecordList* list, std::size_t i) : list_(list), i_(i) {}
        reference operator*() const { return (*list_)[i_]; }
        pointer operator->() const { return &(*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

      private:
        const RecordList* list_ = nullptr;
        std::size_t i_ = 0;
    };

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t n) { entries_.reserve(n); }
    void push_back(WindowDataPtr record) { entries_.push_back({std::move(record), 0}); }
    // The row at `position` of `rows`, unbound and kept, as a record to be made when asked for. Every row
    // of one list comes from the same rows.
    void push_row(const SavedSettings& rows, std::size_t position);

    // The record at `i`, made from its row first if it is still one.
    const WindowDataPtr& operator[](std::size_t i) const;
    const WindowDataPtr& at(std::size_t i) const { return (*this)[i]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Without making the record:
    bool is_row(std::size_t i) const { return !entries_[i].record; }
    // For a row: its position in the rows it was pushed with.
    std::size_t row(std::size_t i) const { return entries_[i].row; }
    std::string_view process(std::size_t i) const;
    std::string_view title(std::size_t i) const;
    bool keep(std::size_t i) const { return is_row(i) || entries_[i].record->keep; }
    platform::Hwnd hwnd(std::size_t i) const {
        return is_row(i) ? platform::kNoWindow : entries_[i].record->hwnd;
    }
    bool is_pinned(std::size_t i) const;
    // The record's values as a layout row; the desktop number is the caller's.
    LayoutRecord layout_record(std::size_t i) const;

    // Makes every row still a row into its record.
    void make_all() const;

  private:
    struct Entry {
        WindowDataPtr record;   // null: still the row below
        std::uint32_t row = 0;  // position in *rows_
    };

    // Made on demand by const readers: the list's content does not change, only its form.
    mutable std::vector<Entry> entries_;
    const SavedSettings* rows_ = nullptr;
};

}  // namespace krv::inventory

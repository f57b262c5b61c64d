// The per-screen-size layout file: its name, its rows as text and back, read in pieces and replaced whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/types.h"

// UTF-8 CSV with a byte-order mark, one remembered window a row: process, title, left, top, width,
// height, desktop number, pinned. The codec knows rows only; what a row means to the inventory (its
// desktop id, its keep mark) is the window manager's business.
namespace krv::inventory {

// "<width>x<height>.csv", relative to the working directory.
std::string layout_file_name(platform::Size screen);

// The file's columns in file order, as references into any record that names them alike: a layout row, a
// WindowData, the inventory's compact rows, the list's rows. The reader and the writer walk this list, and
// every copy of a row's values goes through it, so a column is added here and nowhere else.
//   layout_rectangle: left, top, width, height
//   layout_values:    the rectangle, then desktop_num, is_pinned
//   layout_columns:   process, title, then the values
template <typename Row>
constexpr auto layout_rectangle(Row& row) {
    return std::tie(row.left, row.top, row.width, row.height);
}
template <typename Row>
constexpr auto layout_values(Row& row) {
    return std::tuple_cat(layout_rectangle(row), std::tie(row.desktop_num, row.is_pinned));
}
template <typename Row>
constexpr auto layout_columns(Row& row) {
    return std::tuple_cat(std::tie(row.process, row.title), layout_values(row));
}
// A row may end after this many columns: the rest then read as their defaults (not pinned).
inline constexpr std::size_t kLayoutRequiredColumns = 7;

// One row of the file. Read rows point into the reader's own buffers and are valid during the call
// that hands them over only.
struct LayoutRecord {
    std::string_view process;
    std::string_view title;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int desktop_num = 0;  // the 1-based number of the desktop the row belongs to
    bool is_pinned = false;
};

// Input that cannot be decoded at all: a quoted field never closed, so where the rows after it begin is
// unknowable. what() is "line <n>: <reason>".
class LayoutError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Hands every valid row of a file's bytes to `on_row`, in file order. A leading byte-order mark is
// skipped; lines end with CR LF, LF or CR. Bad rows are skipped and the rest are read: fewer than 7
// fields, an integer field that does not convert or fit an int, or a process or title that is not
// UTF-8. A row of 7 fields is not pinned; fields after the 8th are ignored. Throws LayoutError after
// the rows before the fault.
void parse_layout(std::string_view bytes, const std::function<void(const LayoutRecord&)>& on_row);

// parse_layout for a file handed over in pieces: each row goes to `on_row` as soon as it is complete.
// A piece may end anywhere, also inside a field, a quoted line end or the byte-order mark.
class LayoutReader {
  public:
    explicit LayoutReader(std::function<void(const LayoutRecord&)> on_row);
    void feed(std::string_view piece);
    // The end of the file. Throws LayoutError when a quoted field is still open.
    void finish();

  private:
    void take_bom();
    // Reads the records `window` holds in full, or all of it when `final`; returns the bytes read.
    std::size_t read_records(std::string_view window, bool final);

    std::function<void(const LayoutRecord&)> on_row_;
    std::string pending_;  // the start of a record that the pieces so far end inside
    std::size_t line_ = 1;
    bool bom_checked_ = false;
};

// A file's bytes, row by row: the byte-order mark, then each row as added, ended by CR LF. Text that is
// not UTF-8 is written with U+FFFD in its place, so that everything written reads back.
class LayoutWriter {
  public:
    LayoutWriter();
    void add(const LayoutRecord& row);
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Reads the layout file `file_name` into `reader` piece by piece, never holding it whole, after telling
// `on_open` its size; false when no file of that name exists. Throws platform::FileError or LayoutError,
// after the rows before the fault.
bool read_layout_pieces(const std::string& file_name, const std::function<void(std::uint64_t size)>& on_open,
                        LayoutReader& reader);

// Replaces the layout file with `bytes` atomically (platform::write_state_file). Throws platform::FileError.
void write_layout(const std::string& file_name, std::string_view bytes);

}  // namespace krv::inventory

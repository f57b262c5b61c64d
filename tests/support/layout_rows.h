// Layout files for tests that start from a remembered layout or watch the program rewrite one, made and
// read by the program's own writer and reader: only the format's own tests spell the file's bytes.
#pragma once

#include <filesystem>
#include <iomanip>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/layout_file.h"
#include "support/files.h"

namespace krv::test {

// One row of a layout file, owning its text: comparable and printable in test messages.
struct LayoutRow {
    std::string process;
    std::string title;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int desktop_num = 1;
    bool is_pinned = false;

    friend bool operator==(const LayoutRow&, const LayoutRow&) = default;
    friend std::ostream& operator<<(std::ostream& os, const LayoutRow& r) {
        return os << std::quoted(r.process) << ',' << std::quoted(r.title) << ',' << r.left << ',' << r.top
                  << ',' << r.width << ',' << r.height << ',' << r.desktop_num << ',' << r.is_pinned;
    }
};

inline LayoutRow row_of(const inventory::LayoutRecord& record) {
    LayoutRow row;
    inventory::layout_columns(row) = inventory::layout_columns(record);
    return row;
}

inline inventory::LayoutRecord record_of(const LayoutRow& row) {
    inventory::LayoutRecord record;
    inventory::layout_columns(record) = inventory::layout_columns(row);
    return record;
}

// Process, title, left, top, width, height, desktop number, pinned.
inline LayoutRow layout_row(std::string process, std::string title, int left, int top, int width, int height,
                            int desktop = 1, bool pinned = false) {
    return {std::move(process), std::move(title), left, top, width, height, desktop, pinned};
}

// A whole file's bytes as a save writes them.
inline std::string layout_bytes(const std::vector<LayoutRow>& rows) {
    inventory::LayoutWriter writer;
    for (const LayoutRow& row : rows)
        writer.add(record_of(row));
    return writer.bytes();
}

inline void write_layout(const std::filesystem::path& path, const std::vector<LayoutRow>& rows) {
    write_bytes(path, layout_bytes(rows));
}

// The rows of these bytes, or of a file on disk, as the program reads them.
inline std::vector<LayoutRow> layout_rows_of(std::string_view bytes) {
    std::vector<LayoutRow> rows;
    inventory::parse_layout(bytes, [&](const inventory::LayoutRecord& r) { rows.push_back(row_of(r)); });
    return rows;
}

inline std::vector<LayoutRow> read_layout_rows(const std::filesystem::path& path) {
    return layout_rows_of(read_bytes(path));
}

}  // namespace krv::test

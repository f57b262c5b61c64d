// krv_layout: the scripts' and benchmarks' layout files, written by the program's own layout writer.
// They start the program from a remembered layout; through this none of them spells the file's bytes.
//
// Usage: krv_layout [--append] FILE
// Reads one row a line from standard input, its fields separated by tabs:
//   process  title  left  top  width  height  [desktop number (1)  [pinned: 0 or 1 (0)]]
// and replaces FILE with those rows as the program saves a layout. With --append the rows FILE holds now
// come first, read by the program's reader. Exits 2 on a bad line or usage, 1 when FILE cannot be read or
// written.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "inventory/layout_file.h"
#include "platform/state_files.h"

namespace {

using krv::inventory::LayoutRecord;

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// One field into its column's value, by the column's type: false when it is not one.
bool take(std::string_view field, std::string_view& text) {
    text = field;
    return true;
}

bool take(std::string_view field, int& number) {
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, number);
    return !field.empty() && error == std::errc() && stop == end;
}

bool take(std::string_view field, bool& flag) {
    flag = field == "1";
    return field == "0" || field == "1";
}

// The row of one input line, or nothing when the line is not one. Its text points into `line`.
std::optional<LayoutRecord> row_of(std::string_view line) {
    constexpr std::size_t kColumns =
        std::tuple_size_v<decltype(krv::inventory::layout_columns(std::declval<LayoutRecord&>()))>;
    const std::vector<std::string_view> fields = split_tabs(line);
    // Through the height at least; the desktop number and the pinned flag may be left out.
    if (fields.size() < kColumns - 2 || fields.size() > kColumns) return std::nullopt;
    LayoutRecord row;
    row.desktop_num = 1;  // a row that leaves it out belongs to the first desktop
    std::size_t column = 0;
    bool valid = true;
    const auto read = [&](auto& value) {
        if (valid && column < fields.size()) valid = take(fields[column], value);
        ++column;
    };
    std::apply([&](auto&... value) { (read(value), ...); }, krv::inventory::layout_columns(row));
    if (!valid) return std::nullopt;
    return row;
}

int usage() {
    std::cerr << "usage: krv_layout [--append] FILE < rows (process, title, left, top, width, height"
                 "[, desktop number[, pinned]], separated by tabs)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool append = argc == 3 && std::string_view(argv[1]) == "--append";
    if (argc != 2 && !append) return usage();
    const std::string file = argv[argc - 1];

    krv::inventory::LayoutWriter writer;
    try {
        if (append) {
            if (const std::optional<std::string> bytes = krv::platform::read_state_file(file)) {
                krv::inventory::parse_layout(*bytes, [&writer](const LayoutRecord& row) { writer.add(row); });
            }
        }
        std::string line;
        for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::optional<LayoutRecord> row = row_of(line);
            if (!row) {
                std::cerr << "krv_layout: line " << number << " is not a row: " << line << "\n";
                return usage();
            }
            writer.add(*row);
        }
        krv::inventory::write_layout(file, writer.bytes());
    } catch (const krv::platform::FileError& e) {
        std::cerr << "krv_layout: " << e.what() << "\n";
        return 1;
    } catch (const krv::inventory::LayoutError& e) {
        std::cerr << "krv_layout: " << file << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

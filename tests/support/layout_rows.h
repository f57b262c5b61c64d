// Layout files written the way the program writes them, for tests that start from a remembered layout.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace krv::test {

inline constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

// One row of a layout file without its line end: process, title, left, top, width, height, desktop
// number, pinned. Texts go in as given, so a test that needs quoting passes a quoted field.
inline std::string layout_row(const std::string& process, const std::string& title, int left, int top,
                              int width, int height, int desktop = 1, bool pinned = false) {
    return process + "," + title + "," + std::to_string(left) + "," + std::to_string(top) + "," +
           std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(desktop) + "," +
           (pinned ? "1" : "0");
}

// A whole file's bytes: the byte-order mark, then every row ended by CR LF, as a save writes them.
inline std::string layout_bytes(const std::vector<std::string>& rows) {
    std::string out = kUtf8Bom;
    for (const auto& row : rows) {
        out += row;
        out += "\r\n";
    }
    return out;
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_layout(const std::string& path, const std::vector<std::string>& rows) {
    write_bytes(path, layout_bytes(rows));
}

// The rows of a layout file on disk, without the byte-order mark and the line ends; empty lines are
// left out. For tests that watch the program rewrite its file.
inline std::vector<std::string> read_layout_rows(const std::string& path) {
    std::string text = read_bytes(path);
    if (text.rfind(kUtf8Bom, 0) == 0) text.erase(0, std::string(kUtf8Bom).size());
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) rows.push_back(line);
        start = end + 1;
    }
    return rows;
}

}  // namespace krv::test

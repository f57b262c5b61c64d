// The window list's columns: identifiers (also the headings), display positions, widths and alignment.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace krv::view {

enum class Align { kCentre, kLeft, kRight };

struct Column {
    std::string_view id;  // also the heading text
    int width;            // pixels; the Title column's is its width before it takes the extra space
    Align align;
};

inline constexpr int kColumnCount = 8;

// In display order: the column at display position p (1-based) is kColumns[p - 1].
inline constexpr std::array<Column, kColumnCount> kColumns = {{
    {"Keep", 45, Align::kCentre},
    {"Pin", 45, Align::kCentre},
    {"Process", 120, Align::kLeft},
    {"Title", 300, Align::kLeft},
    {"Left", 60, Align::kRight},
    {"Top", 60, Align::kRight},
    {"Width", 60, Align::kRight},
    {"Height", 60, Align::kRight},
}};

// Display positions (1-based), the numbers by which a press or a double click tells which column it hit.
inline constexpr int kKeepPosition = 1;
inline constexpr int kPinPosition = 2;
inline constexpr int kProcessPosition = 3;
inline constexpr int kTitlePosition = 4;
inline constexpr int kLeftPosition = 5;
inline constexpr int kTopPosition = 6;
inline constexpr int kWidthPosition = 7;
inline constexpr int kHeightPosition = 8;

// The Title column takes all width the others leave, but never less than this.
inline constexpr int kTitleMinimumWidth = 150;

// Background of the rows whose record is kept.
inline constexpr std::string_view kKeepColour = "#E6F2FF";

// The display position of the column with this identifier; none for an unknown one.
constexpr std::optional<int> column_position(std::string_view id) {
    for (int i = 0; i < kColumnCount; ++i) {
        if (kColumns[static_cast<std::size_t>(i)].id == id) return i + 1;
    }
    return std::nullopt;
}

}  // namespace krv::view

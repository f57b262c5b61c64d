// The main window's frame as every toolkit builds it: title, size, the control row, the resolution label
// and the centred position.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace krv::view {

inline constexpr std::string_view kMainTitle = "Korrivan";
// The contents area's size when the window is made, without title bar and borders.
inline constexpr platform::Size kMainSize{900, 500};
// The window list's name for assistive tools (a screen reader says it when the list takes the focus).
inline constexpr std::string_view kListName = "ウィンドウ一覧";
// Short enough for the contact field.
inline constexpr std::string_view kContactAddress = "help@krv.test";

// The control row under the list, left to right; the resolution label stands against the right edge,
// the others from the left. `margin`: empty pixels on each side of the control.
struct RowControl {
    enum class Kind {
        kRefreshButton,    // "更新"
        kRestoreButton,    // "復元"
        kQuitButton,       // "終了", red text
        kLabel,            // plain text
        kDesktopSelector,  // read-only drop-down, kSelectorWidth characters wide
        kHotkeyButton,     // "ホットキー設定"
        kContactField,     // read-only, flat, centred text, kContactWidth characters wide
        kResolutionLabel,  // blue text
    };
    Kind kind;
    std::string_view text;
    int margin;
};

inline constexpr std::array<RowControl, 9> kControlRow = {{
    {RowControl::Kind::kRefreshButton, "更新", 10},
    {RowControl::Kind::kRestoreButton, "復元", 5},
    {RowControl::Kind::kQuitButton, "終了", 10},
    {RowControl::Kind::kLabel, "対象:", 0},
    {RowControl::Kind::kDesktopSelector, "", 5},
    {RowControl::Kind::kHotkeyButton, "ホットキー設定", 5},
    {RowControl::Kind::kLabel, "問合せ：", 0},
    {RowControl::Kind::kContactField, kContactAddress, 5},
    {RowControl::Kind::kResolutionLabel, "", 10},
}};

// Space above and below the control row, in pixels.
inline constexpr int kControlRowPadding = 5;
// Widths in average characters of the control's font.
inline constexpr int kSelectorWidth = 25;
inline constexpr int kContactWidth = 16;
inline constexpr std::string_view kQuitTextColour = "#FF0000";
inline constexpr std::string_view kResolutionColour = "#0000FF";

// "<w>x<h> (<w>x<h>.csv)": the virtual-screen size and the name of its layout file.
std::string resolution_label(platform::Size screen);

struct Origin {
    int x = 0;
    int y = 0;
    bool operator==(const Origin&) const = default;
};

// Where a window of `window` size stands centred on `screen`: each half rounded towards minus
// infinity, so a window larger than the screen gets a negative coordinate.
Origin centred_origin(platform::Size screen, platform::Size window);

}  // namespace krv::view

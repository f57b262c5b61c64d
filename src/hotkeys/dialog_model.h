// What the hotkey settings dialog shows and reads, without the widgets: the values of its drop-downs,
// the cells of its list, the entry its fields describe, and the process and title values it offers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotkeys/hotkey_table.h"
#include "platform/window_api.h"

namespace krv::hotkeys {

// "Current", then "1" to "10", whatever the number of desktops.
extern const std::array<std::string_view, 11> DESK_VALUES;
// "None", "Ctrl+Tab", then "Ctrl+1" to "Ctrl+9".
extern const std::array<std::string_view, 11> SEND_VALUES;

// The list's columns: heading (also the column's identifier) and width in pixels at creation.
struct ListColumn {
    std::string_view heading;
    int width;
};
extern const std::array<ListColumn, 6> LIST_COLUMNS;

// The dialog's title and its size when it opens, in pixels.
inline constexpr std::string_view DIALOG_TITLE = "ホットキー設定";
inline constexpr int DIALOG_WIDTH = 600;
inline constexpr int DIALOG_HEIGHT = 400;

// The six drop-downs (`cb_mod`, `cb_key`, `cb_desk`, `cb_proc`, `cb_title`, `cb_send`).
enum class Field { kModifiers, kKey, kDesktop, kProcess, kTitle, kSendKey };
inline constexpr std::array<Field, 6> FIELDS = {Field::kModifiers, Field::kKey,   Field::kDesktop,
                                                Field::kProcess,   Field::kTitle, Field::kSendKey};

// The process and title drop-downs take any typed text; the others offer their values only.
constexpr bool is_editable(Field field) {
    return field == Field::kProcess || field == Field::kTitle;
}
// Width in average characters of the font.
int field_width(Field field);
// The values a read-only drop-down offers, in order (empty for the editable ones, which are filled on
// demand), and the text it starts with.
std::vector<std::string_view> fixed_values(Field field);
std::string_view initial_value(Field field);

// How a control sits in its grid cell; kStretch fills the width of the cells it spans.
enum class Sticky { kCentre, kLeft, kRight, kStretch };

// One control of the input area's grid: a label (its text), a drop-down (its field) or a button
// ("登録" adds, "削除" deletes). `padx` and `pady` are empty pixels on both sides.
struct GridItem {
    enum class Kind { kLabel, kField, kAddButton, kDeleteButton };
    Kind kind;
    std::string_view text;  // label text or button caption
    Field field;            // kField only
    int row;
    int column;
    int span;
    int padx;
    int pady;
    Sticky sticky;
};

// The input area: three rows of six columns, each column as wide as its widest control; row 2, column 3
// stays empty.
extern const std::array<GridItem, 15> INPUT_GRID;

// Space around the input area (every side) and around the list area (left and right, above and below);
// the list takes what height is left and asks for five rows at least.
inline constexpr int INPUT_MARGIN = 10;
inline constexpr int LIST_MARGIN_X = 10;
inline constexpr int LIST_MARGIN_Y = 5;
inline constexpr int LIST_ROWS = 5;
// The list's name for assistive tools.
inline constexpr std::string_view LIST_NAME = "ホットキー一覧";
// The colour of the line under the list that tells why the table could not be written.
inline constexpr std::string_view PROBLEM_COLOUR = "#FF0000";

// "Current" for desktop number 0, otherwise the number in decimal.
std::string desk_text(std::int64_t d_num);

// The row of an entry, column by column: Mod, Key, Desk, Proc, Title, Send. A value without a name,
// or one an entry of another shape does not hold in readable form, shows as "?".
std::array<std::string, 6> list_cells(const HotkeyEntry& entry);

// The entry "登録" adds, from the texts of the six fields: the modifier and key names of the tables,
// "Current" or a number for the desktop, process and title exactly as typed, the send key. None when
// a name is not one of the tables' or the desktop text is not a number.
std::optional<HotkeyTarget> target_from_fields(std::string_view mod, std::string_view key,
                                               std::string_view desk, const std::string& proc,
                                               const std::string& title, const std::string& send);

// `update_proc_values`: the process names of the candidate windows, each once, in code-point order
// (upper case before lower case). None when the windows cannot be listed; the drop-down then keeps
// the values it had.
std::optional<std::vector<std::string>> process_values(platform::WindowApi& windows);

// `update_title_values`: the non-empty titles of the candidate windows whose process name equals
// `proc` as a whole, ignoring case, each once, topmost first. Empty for an empty or unmatched `proc`;
// none when the windows cannot be listed.
std::optional<std::vector<std::string>> title_values(platform::WindowApi& windows, const std::string& proc);

}  // namespace krv::hotkeys

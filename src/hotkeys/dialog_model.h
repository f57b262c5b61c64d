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

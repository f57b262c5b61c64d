// The hotkey dialog's texts and value lists, computed apart from its widgets.
#include "hotkeys/dialog_model.h"

#include <algorithm>
#include <set>

#include "hotkeys/key_names.h"
#include "inventory/window_queries.h"
#include "platform/system_error.h"
#include "text/text.h"

namespace krv::hotkeys {

// The first element is tied to desktop number 0: desk_text shows it for 0, target_from_fields
// turns it back into 0, and initial_value starts the field with it. The others go through
// text::parse_integer, so they must stay plain decimal numbers.
const std::array<std::string_view, 11> DESK_VALUES = {"Current", "1", "2", "3", "4", "5",
                                                      "6",       "7", "8", "9", "10"};

// These texts are stored in the entry unchanged and compared by spelling later.
// activate_target_app starts no sender thread for "None", and send_key_code accepts "Ctrl+Tab" or
// "Ctrl+" with one digit; a text in another form would be saved but send nothing.
const std::array<std::string_view, 11> SEND_VALUES = {"None",   "Ctrl+Tab", "Ctrl+1", "Ctrl+2",
                                                      "Ctrl+3", "Ctrl+4",   "Ctrl+5", "Ctrl+6",
                                                      "Ctrl+7", "Ctrl+8",   "Ctrl+9"};

// The order must match the cells list_cells returns. The widths add up to 530 pixels, which fits
// the 580 left of DIALOG_WIDTH after LIST_MARGIN_X on both sides.
const std::array<ListColumn, 6> LIST_COLUMNS = {{
    {"Mod", 80},
    {"Key", 50},
    {"Desk", 50},
    {"Proc", 120},
    {"Title", 150},
    {"Send", 80},
}};

// Each row gives kind, text, field, row, column, span, padx, pady, sticky. The empty braces in a
// label or button row make its field Field::kModifiers, the enumerator with value 0, so kind has
// to be checked before field is read.
const std::array<GridItem, 15> INPUT_GRID = {{
    {GridItem::Kind::kLabel, "Modifiers:", {}, 0, 0, 1, 0, 0, Sticky::kRight},
    {GridItem::Kind::kField, {}, Field::kModifiers, 0, 1, 1, 5, 0, Sticky::kCentre},
    {GridItem::Kind::kLabel, "Key:", {}, 0, 2, 1, 0, 0, Sticky::kRight},
    {GridItem::Kind::kField, {}, Field::kKey, 0, 3, 1, 5, 0, Sticky::kCentre},
    {GridItem::Kind::kLabel, "Desktop:", {}, 0, 4, 1, 0, 0, Sticky::kRight},
    {GridItem::Kind::kField, {}, Field::kDesktop, 0, 5, 1, 5, 0, Sticky::kCentre},
    {GridItem::Kind::kLabel, "Process:", {}, 1, 0, 1, 0, 5, Sticky::kRight},
    {GridItem::Kind::kField, {}, Field::kProcess, 1, 1, 2, 5, 0, Sticky::kStretch},
    {GridItem::Kind::kLabel, "Tab(Title):", {}, 1, 3, 1, 0, 5, Sticky::kRight},
    {GridItem::Kind::kField, {}, Field::kTitle, 1, 4, 2, 5, 0, Sticky::kStretch},
    {GridItem::Kind::kLabel, "Send Key:", {}, 2, 0, 1, 0, 5, Sticky::kRight},
    {GridItem::Kind::kField, {}, Field::kSendKey, 2, 1, 1, 5, 0, Sticky::kLeft},
    {GridItem::Kind::kLabel, "(Active後に送信)", {}, 2, 2, 1, 0, 0, Sticky::kLeft},
    {GridItem::Kind::kAddButton, "登録", {}, 2, 4, 1, 0, 10, Sticky::kCentre},
    {GridItem::Kind::kDeleteButton, "削除", {}, 2, 5, 1, 0, 10, Sticky::kCentre},
}};

int field_width(Field field) {
    switch (field) {
        case Field::kModifiers:
        case Field::kSendKey:
            return 10;
        case Field::kKey:
        case Field::kDesktop:
            return 5;
        case Field::kProcess:
        case Field::kTitle:
            break;
    }
    return 20;
}

// The views point at the text held by the constant tables; nothing is copied.
std::vector<std::string_view> fixed_values(Field field) {
    std::vector<std::string_view> values;
    // Generic, so that one lambda serves both name tables even if their types differ.
    const auto names = [&values](const auto& table) {
        for (const NamedValue& entry : table)
            values.push_back(entry.name);
    };
    switch (field) {
        case Field::kModifiers:
            names(MOD_MAP);
            break;
        case Field::kKey:
            names(VK_MAP);
            break;
        case Field::kDesktop:
            values.assign(DESK_VALUES.begin(), DESK_VALUES.end());
            break;
        case Field::kSendKey:
            values.assign(SEND_VALUES.begin(), SEND_VALUES.end());
            break;
        case Field::kProcess:
        case Field::kTitle:
            break;
    }
    return values;
}

std::string_view initial_value(Field field) {
    switch (field) {
        case Field::kModifiers:
            return MOD_MAP.front().name;
        case Field::kKey:
            // Must be a name vk_code knows, or target_from_fields returns none for as long as the
            // user leaves this field untouched.
            return "F13";
        case Field::kDesktop:
            return DESK_VALUES.front();
        case Field::kSendKey:
            return SEND_VALUES.front();
        case Field::kProcess:
        case Field::kTitle:
            break;
    }
    return {};
}

namespace {

constexpr std::string_view kNoValue = "?";

// The candidate windows of one listing; throws SystemError when the windows cannot be listed.
std::vector<platform::WindowSnapshot> candidate_windows(platform::WindowApi& windows) {
    std::vector<platform::WindowSnapshot> listing = windows.snapshot_windows();
    // The same filter find_target applies, so the dialog offers windows a hotkey can reach.
    // Erasing keeps the order of the rest, which title_values needs for topmost first.
    std::erase_if(listing, [](const platform::WindowSnapshot& w) { return !inventory::is_safe_window(w); });
    return listing;
}

}  // namespace

// Negative numbers, which a hand-edited file can hold, are shown as they are: -1 gives "-1",
// although activation treats it like 0.
std::string desk_text(std::int64_t d_num) {
    return d_num == 0 ? std::string(DESK_VALUES[0]) : std::to_string(d_num);
}

std::array<std::string, 6> list_cells(const HotkeyEntry& entry) {
    if (const auto* target = std::get_if<HotkeyTarget>(&entry)) {
        return {std::string(mod_name(target->mods)),
                std::string(vk_name(target->vk)),
                desk_text(target->d_num),
                target->proc,
                target->title,
                target->s_key};
    }
    // For example, the array [2, 65, "notepad"] is too short for a HotkeyTarget. other_shape_of
    // leaves its title unset but fills in desktop 0 and send key "None", so the last three cells
    // read "?", "Current", "None".
    const auto& other = std::get<OtherShapeEntry>(entry);
    const std::string unknown(kNoValue);
    return {other.mods ? std::string(mod_name(*other.mods)) : unknown,
            other.vk ? std::string(vk_name(*other.vk)) : unknown,
            other.d_num ? desk_text(*other.d_num) : unknown,
            other.proc.value_or(unknown),
            other.title.value_or(unknown),
            other.s_key.value_or(unknown)};
}

std::optional<HotkeyTarget> target_from_fields(std::string_view mod, std::string_view key,
                                               std::string_view desk, const std::string& proc,
                                               const std::string& title, const std::string& send) {
    const std::optional<std::uint32_t> mods = mod_flags(mod);
    const std::optional<std::uint32_t> vk = vk_code(key);
    // "Current" is compared first because it is not a number. No upper limit is checked here:
    // bring_to_desktop makes no move for a number past the desktop list.
    const std::optional<std::int64_t> d_num =
        desk == DESK_VALUES[0] ? std::optional<std::int64_t>(0) : text::parse_integer(desk);
    // This tests presence, not value, so desktop 0 passes.
    if (!mods || !vk || !d_num) return std::nullopt;
    // The final 6 is field_count: json_of then writes all six fields, even when desktop and send
    // key have their default values.
    return HotkeyTarget{*mods, *vk, proc, title, *d_num, send, 6};
}

std::optional<std::vector<std::string>> process_values(platform::WindowApi& windows) {
    std::vector<std::string> names;
    try {
        for (const platform::WindowSnapshot& window : candidate_windows(windows)) {
            names.push_back(inventory::process_name_of(window.image_path));
        }
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first. The
    // comparison is case-sensitive, so "App" and "app" both stay.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return text::compare_code_points(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<std::vector<std::string>> title_values(platform::WindowApi& windows, const std::string& proc) {
    std::vector<std::string> titles;
    // Returns before any window is listed, so an empty process name gives an empty list even when
    // listing would fail.
    if (proc.empty()) return titles;
    const std::string wanted = text::to_lower(proc);
    std::set<std::string> seen;
    try {
        for (const platform::WindowSnapshot& window : candidate_windows(windows)) {
            // The whole name must match here, while find_target accepts a part of it: "code"
            // offers no titles of "vscode", yet a hotkey for "code" can still activate that
            // window.
            if (window.title.empty() ||
                text::to_lower(inventory::process_name_of(window.image_path)) != wanted) {
                continue;
            }
            // The set only tells whether a title was seen; the vector keeps the listing order.
            // Titles B, A, B come out as B, A.
            if (seen.insert(window.title).second) titles.push_back(window.title);
        }
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
    return titles;
}

}  // namespace krv::hotkeys

// The hotkey settings dialog in plain Win32.
#include "ui/win32/hotkey_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/system_error.h"

namespace krv::ui::win32 {

namespace {

using hotkeys::Field;
using hotkeys::GridItem;

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr int kFirstId = 100;
constexpr int kListId = 300;
constexpr int kProblemId = 301;
constexpr UINT_PTR kFieldTextSubclass = 1;
// A drop-down's open list, beyond its field.
constexpr int kDropListHeight = 240;

// An empty dialog box template: the dialog's controls are made once it exists, in pixels.
std::vector<DWORD> dialog_template(const std::wstring& title) {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD));
    DLGTEMPLATE head{};
    head.style = kStyle;
    head.dwExtendedStyle = kExStyle;
    std::memcpy(words.data(), &head, sizeof head);
    words.push_back(0);  // no menu
    words.push_back(0);  // the system's dialog class
    words.insert(words.end(), title.begin(), title.end());
    words.push_back(0);
    // A template starts on a DWORD boundary.
    std::vector<DWORD> aligned((words.size() + 1) / 2);
    std::memcpy(aligned.data(), words.data(), words.size() * sizeof(WORD));
    return aligned;
}

}  // namespace

HotkeyDialog::HotkeyDialog(HWND owner, int x, int y, const view::HotkeyPrefill& prefill)
    : problem_colour_(colour(hotkeys::PROBLEM_COLOUR)) {
    const std::vector<DWORD> blank = dialog_template(to_wide(hotkeys::DIALOG_TITLE));
    const HWND made = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<const DLGTEMPLATE*>(blank.data()), owner,
                                                 dialog_proc, reinterpret_cast<LPARAM>(this));
    if (made == nullptr) {
        throw platform::SystemError(
            "HotkeyDialog", "CreateDialogIndirectParamW failed: error " + std::to_string(GetLastError()));
    }
    dpi_ = dpi_of(owner);
    font_ = make_message_font(dpi_);
    build(prefill);
    RECT frame{0, 0, dpi_.px(hotkeys::DIALOG_WIDTH), dpi_.px(hotkeys::DIALOG_HEIGHT)};
    AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi_.dpi);
    SetWindowPos(dialog_, nullptr, dpi_.px(x), dpi_.px(y), frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
    add_keyboard_window(dialog_);
}

HotkeyDialog::~HotkeyDialog() {
    remove_keyboard_window(dialog_);
    SetWindowLongPtrW(dialog_, DWLP_USER, 0);
    DestroyWindow(dialog_);
    DeleteObject(font_);
}

void HotkeyDialog::build(const view::HotkeyPrefill& prefill) {
    int id = kFirstId;
    for (const GridItem& item : hotkeys::INPUT_GRID) {
        HWND hwnd = nullptr;
        switch (item.kind) {
            case GridItem::Kind::kLabel:
                // Made just before the field it names: assistive tools read it as that field's name.
                hwnd = make_control(dialog_, WC_STATICW, to_wide(item.text),
                                    SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, id, font_);
                break;
            case GridItem::Kind::kField: {
                const bool editable = hotkeys::is_editable(item.field);
                hwnd = make_control(
                    dialog_, WC_COMBOBOXW, L"",
                    WS_TABSTOP | WS_VSCROLL | (editable ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST),
                    id, font_);
                fields_[static_cast<std::size_t>(item.field)] = hwnd;
                if (editable) {
                    // A press on the text gathers the values too, as one on the arrow does.
                    COMBOBOXINFO info{};
                    info.cbSize = sizeof info;
                    if (GetComboBoxInfo(hwnd, &info) && info.hwndItem != nullptr) {
                        SetWindowSubclass(info.hwndItem, field_text_proc, kFieldTextSubclass,
                                          reinterpret_cast<DWORD_PTR>(this));
                    }
                    const std::string& text = item.field == Field::kProcess ? prefill.process : prefill.title;
                    SetWindowTextW(hwnd, to_wide(text).c_str());
                } else {
                    for (std::string_view value : hotkeys::fixed_values(item.field)) {
                        SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(to_wide(value).c_str()));
                    }
                    const std::wstring initial = to_wide(hotkeys::initial_value(item.field));
                    const LRESULT at = SendMessageW(hwnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(initial.c_str()));
                    SendMessageW(hwnd, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);
                }
                break;
            }
            case GridItem::Kind::kAddButton:
            case GridItem::Kind::kDeleteButton:
                hwnd = make_control(dialog_, WC_BUTTONW, to_wide(item.text), WS_TABSTOP | BS_PUSHBUTTON, id,
                                    font_);
                (item.kind == GridItem::Kind::kAddButton ? add_ : delete_) = hwnd;
                break;
        }
        controls_.push_back({&item, hwnd});
        ++id;
    }

    list_ = make_control(dialog_, WC_LISTVIEWW, to_wide(hotkeys::LIST_NAME),
                         WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, kListId, font_,
                         WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (std::size_t c = 0; c < hotkeys::LIST_COLUMNS.size(); ++c) {
        std::wstring heading = to_wide(hotkeys::LIST_COLUMNS[c].heading);
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.cx = dpi_.px(hotkeys::LIST_COLUMNS[c].width);
        column.pszText = heading.data();
        column.iSubItem = static_cast<int>(c);
        ListView_InsertColumn(list_, static_cast<int>(c), &column);
    }
    problem_ = make_control(dialog_, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kProblemId, font_);
    ShowWindow(problem_, SW_HIDE);
}

SIZE HotkeyDialog::natural_size(const Control& control) const {
    const TextMeasure measure(font_);
    switch (control.item->kind) {
        case GridItem::Kind::kLabel:
            return {measure.extent(to_wide(control.item->text)).cx, measure.line_height()};
        case GridItem::Kind::kField: {
            RECT field{};
            GetWindowRect(control.hwnd, &field);
            return {hotkeys::field_width(control.item->field) * measure.average_char_width() +
                        GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_.dpi) + dpi_.px(8),
                    field.bottom - field.top};
        }
        case GridItem::Kind::kAddButton:
        case GridItem::Kind::kDeleteButton:
            return {measure.extent(to_wide(control.item->text)).cx + dpi_.px(24),
                    std::max(dpi_.px(23), measure.line_height() + dpi_.px(8))};
    }
    return {0, 0};
}

void HotkeyDialog::layout() {
    if (list_ == nullptr) return;
    // The grid: each column as wide as its widest control, a control that spans columns widens the last
    // of them when it needs more; each row as high as its highest control.
    constexpr int kColumns = 6;
    constexpr int kRows = 3;
    std::array<int, kColumns> widths{};
    std::array<int, kRows> heights{};
    std::vector<SIZE> sizes;
    for (const Control& control : controls_) {
        const GridItem& item = *control.item;
        sizes.push_back(natural_size(control));
        heights[static_cast<std::size_t>(item.row)] =
            std::max(heights[static_cast<std::size_t>(item.row)],
                     static_cast<int>(sizes.back().cy) + 2 * dpi_.px(item.pady));
        if (item.span == 1) {
            widths[static_cast<std::size_t>(item.column)] =
                std::max(widths[static_cast<std::size_t>(item.column)],
                         static_cast<int>(sizes.back().cx) + 2 * dpi_.px(item.padx));
        }
    }
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const GridItem& item = *controls_[i].item;
        if (item.span == 1) continue;
        const auto first = widths.begin() + item.column;
        const int have = std::accumulate(first, first + item.span, 0);
        const int need = static_cast<int>(sizes[i].cx) + 2 * dpi_.px(item.padx);
        if (need > have) *(first + item.span - 1) += need - have;
    }
    const int margin = dpi_.px(hotkeys::INPUT_MARGIN);
    std::array<int, kColumns> lefts{};
    std::array<int, kRows> tops{};
    for (int c = 0, x = margin; c < kColumns; x += widths[static_cast<std::size_t>(c)], ++c) {
        lefts[static_cast<std::size_t>(c)] = x;
    }
    for (int r = 0, y = margin; r < kRows; y += heights[static_cast<std::size_t>(r)], ++r) {
        tops[static_cast<std::size_t>(r)] = y;
    }
    const int grid_bottom = tops.back() + heights.back() + margin;

    WindowMoves moves(static_cast<int>(controls_.size()) + 2);
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const GridItem& item = *controls_[i].item;
        const auto first = widths.begin() + item.column;
        const int cell_left = lefts[static_cast<std::size_t>(item.column)] + dpi_.px(item.padx);
        const int cell_width = std::accumulate(first, first + item.span, 0) - 2 * dpi_.px(item.padx);
        const int cell_top = tops[static_cast<std::size_t>(item.row)] + dpi_.px(item.pady);
        const int cell_height = heights[static_cast<std::size_t>(item.row)] - 2 * dpi_.px(item.pady);
        int w = static_cast<int>(sizes[i].cx);
        const int h = static_cast<int>(sizes[i].cy);
        int x = cell_left + (cell_width - w) / 2;
        switch (item.sticky) {
            case hotkeys::Sticky::kLeft:
                x = cell_left;
                break;
            case hotkeys::Sticky::kRight:
                x = cell_left + cell_width - w;
                break;
            case hotkeys::Sticky::kStretch:
                x = cell_left;
                w = cell_width;
                break;
            case hotkeys::Sticky::kCentre:
                break;
        }
        const int y = cell_top + (cell_height - h) / 2;
        moves.place(controls_[i].hwnd, x, y, w,
                    item.kind == GridItem::Kind::kField ? h + dpi_.px(kDropListHeight) : h);
    }

    RECT client{};
    GetClientRect(dialog_, &client);
    const int list_left = dpi_.px(hotkeys::LIST_MARGIN_X);
    const int list_width = std::max(0, static_cast<int>(client.right) - 2 * list_left);
    int problem_height = 0;
    // Its own visibility, not the dialog's: a dialog opened after a failed save is laid out before it is
    // shown.
    if ((GetWindowLongPtrW(problem_, GWL_STYLE) & WS_VISIBLE) != 0) {
        RECT text{0, 0, list_width, 0};
        const HDC dc = GetDC(problem_);
        const HGDIOBJ old = SelectObject(dc, font_);
        std::wstring line = window_text(problem_);
        DrawTextW(dc, line.data(), static_cast<int>(line.size()), &text,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(problem_, dc);
        problem_height = text.bottom + dpi_.px(hotkeys::LIST_MARGIN_Y);
    }
    const int list_top = grid_bottom + dpi_.px(hotkeys::LIST_MARGIN_Y);
    const int list_bottom =
        static_cast<int>(client.bottom) - dpi_.px(hotkeys::LIST_MARGIN_Y) - problem_height;
    moves.place(list_, list_left, list_top, list_width, std::max(0, list_bottom - list_top));
    if (problem_height > 0) {
        moves.place(problem_, list_left, list_bottom + dpi_.px(hotkeys::LIST_MARGIN_Y), list_width,
                    problem_height - dpi_.px(hotkeys::LIST_MARGIN_Y));
    }
}

std::string HotkeyDialog::field_text(Field f) const {
    return to_utf8(window_text(field(f)));
}

void HotkeyDialog::set_field_values(Field f, const std::vector<std::string>& values) {
    const HWND combo = field(f);
    // Emptying the values empties the field's text too; the text stays what it was.
    const std::wstring text = window_text(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& value : values) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(to_wide(value).c_str()));
    }
    SetWindowTextW(combo, text.c_str());
}

void HotkeyDialog::set_rows(const std::vector<view::HotkeyRow>& rows) {
    ListView_DeleteAllItems(list_);
    int index = 0;
    for (const view::HotkeyRow& row : rows) {
        std::wstring first = to_wide(row[0]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = index;
        item.pszText = first.data();
        ListView_InsertItem(list_, &item);
        for (std::size_t c = 1; c < row.size(); ++c) {
            std::wstring cell = to_wide(row[c]);
            ListView_SetItemText(list_, index, static_cast<int>(c), cell.data());
        }
        ++index;
    }
}

std::optional<std::size_t> HotkeyDialog::first_selected_row() const {
    const int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    if (row < 0) return std::nullopt;
    return static_cast<std::size_t>(row);
}

void HotkeyDialog::set_problem(const std::string& text) {
    SetWindowTextW(problem_, to_wide(text).c_str());
    ShowWindow(problem_, text.empty() ? SW_HIDE : SW_SHOW);
    layout();
}

void HotkeyDialog::show() {
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
    SetFocus(field(Field::kModifiers));
}

void HotkeyDialog::close() {
    // Hidden, not destroyed: its owner drops it once none of its calls is running.
    ShowWindow(dialog_, SW_HIDE);
    if (events_.on_closed) events_.on_closed();
}

void HotkeyDialog::command(HWND from, int id, int code) {
    if (id == IDCANCEL) {
        close();  // Esc
        return;
    }
    const auto fire = [](const std::function<void()>& event) {
        if (event) event();
    };
    if (from == add_ && code == BN_CLICKED) {
        fire(events_.on_add);
    } else if (from == delete_ && code == BN_CLICKED) {
        fire(events_.on_delete);
    } else if (from == field(Field::kProcess)) {
        // The list opens from the arrow or the keyboard after CBN_DROPDOWN: the values are fresh by then.
        if (code == CBN_DROPDOWN) fire(events_.on_process_press);
        if (code == CBN_KILLFOCUS) fire(events_.on_process_focus_lost);
    } else if (from == field(Field::kTitle) && code == CBN_DROPDOWN) {
        fire(events_.on_title_press);
    }
}

void HotkeyDialog::change_dpi(UINT dpi, const RECT& suggested) {
    dpi_ = Dpi{dpi};
    font_ = win32::change_dpi(dialog_, font_, dpi_, suggested);
    for (std::size_t c = 0; c < hotkeys::LIST_COLUMNS.size(); ++c) {
        ListView_SetColumnWidth(list_, static_cast<int>(c), dpi_.px(hotkeys::LIST_COLUMNS[c].width));
    }
    layout();
}

INT_PTR HotkeyDialog::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CLOSE:
            close();
            return TRUE;
        case WM_COMMAND:
            command(reinterpret_cast<HWND>(lp), LOWORD(wp), HIWORD(wp));
            return TRUE;
        case WM_SIZE:
            layout();
            return TRUE;
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lp) == problem_) {
                const auto dc = reinterpret_cast<HDC>(wp);
                SetTextColor(dc, problem_colour_);
                SetBkMode(dc, TRANSPARENT);
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
            }
            return FALSE;
        case WM_DPICHANGED:
            change_dpi(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK HotkeyDialog::dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* self = reinterpret_cast<HotkeyDialog*>(lp);
        self->dialog_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lp);
        return FALSE;  // the focus is set when the dialog is shown
    }
    auto* self = reinterpret_cast<HotkeyDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return self != nullptr ? self->handle(msg, wp, lp) : FALSE;
}

LRESULT CALLBACK HotkeyDialog::field_text_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                               DWORD_PTR data) {
    auto* self = reinterpret_cast<HotkeyDialog*>(data);
    if (msg == WM_LBUTTONDOWN) {
        const HWND combo = GetParent(hwnd);
        const auto& event = combo == self->field(Field::kProcess) ? self->events_.on_process_press
                                                                  : self->events_.on_title_press;
        if (event) event();
    } else if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, field_text_proc, id);
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace krv::ui::win32

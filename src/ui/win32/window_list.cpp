// The window list over a virtual report-style ListView and its in-place editor.
#include "ui/win32/window_list.h"

#include <algorithm>

#include "view/columns.h"
#include "view/frame.h"

namespace krv::ui::win32 {

namespace {

using view::kColumnCount;
using view::kColumns;

constexpr UINT_PTR kListSubclass = 1;
constexpr UINT_PTR kEditorSubclass = 2;
// Posted to the list: the editor it names is destroyed outside of its own messages.
constexpr UINT kDestroyEditor = WM_APP + 2;

int format_of(view::Align align) {
    switch (align) {
        case view::Align::kCentre:
            return LVCFMT_CENTER;
        case view::Align::kLeft:
            return LVCFMT_LEFT;
        case view::Align::kRight:
            break;
    }
    return LVCFMT_RIGHT;
}

}  // namespace

WindowList::WindowList(HWND parent, int id, HFONT font, Dpi dpi)
    : font_(font), dpi_(dpi), keep_colour_(colour(view::kKeepColour)) {
    // Clipping its children keeps the row painting off the in-place editor.
    list_ = make_control(parent, WC_LISTVIEWW, to_wide(view::kListName),
                         WS_TABSTOP | WS_CLIPCHILDREN | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, id,
                         font, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    header_ = ListView_GetHeader(list_);
    // The columns have the widths of the table; the user does not drag them.
    SetWindowLongPtrW(header_, GWL_STYLE, GetWindowLongPtrW(header_, GWL_STYLE) | HDS_NOSIZING);
    insert_columns();
    SetWindowSubclass(list_, list_proc, kListSubclass, reinterpret_cast<DWORD_PTR>(this));
}

WindowList::~WindowList() {
    RemoveWindowSubclass(list_, list_proc, kListSubclass);
    if (editor_ != nullptr) RemoveWindowSubclass(editor_, editor_proc, kEditorSubclass);
}

void WindowList::insert_columns() {
    // The first column of a ListView keeps its text left-aligned; one inserted after a placeholder
    // column that is then removed keeps the alignment it was given.
    LVCOLUMNW placeholder{};
    placeholder.mask = LVCF_WIDTH;
    ListView_InsertColumn(list_, 0, &placeholder);
    for (int c = 0; c < kColumnCount; ++c) {
        const view::Column& column = kColumns[static_cast<std::size_t>(c)];
        std::wstring heading = to_wide(column.id);
        LVCOLUMNW lvc{};
        lvc.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        lvc.fmt = format_of(column.align);
        lvc.cx = dpi_.px(column.width);
        lvc.pszText = heading.data();
        lvc.iSubItem = c;
        ListView_InsertColumn(list_, c + 1, &lvc);
    }
    ListView_DeleteColumn(list_, 0);
}

void WindowList::fit_title_column() {
    RECT client{};
    GetClientRect(list_, &client);
    int fixed = 0;
    for (int c = 0; c < kColumnCount; ++c) {
        if (c != view::kTitlePosition - 1) fixed += dpi_.px(kColumns[static_cast<std::size_t>(c)].width);
    }
    const int width = std::max(dpi_.px(view::kTitleMinimumWidth), static_cast<int>(client.right) - fixed);
    if (ListView_GetColumnWidth(list_, view::kTitlePosition - 1) != width) {
        ListView_SetColumnWidth(list_, view::kTitlePosition - 1, width);
    }
}

void WindowList::set_dpi(HFONT font, Dpi dpi) {
    font_ = font;
    dpi_ = dpi;
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (editor_ != nullptr) SendMessageW(editor_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (int c = 0; c < kColumnCount; ++c) {
        ListView_SetColumnWidth(list_, c, dpi_.px(kColumns[static_cast<std::size_t>(c)].width));
    }
    fit_title_column();
}

void WindowList::set_rows(const view::ListRows* rows) {
    rows_ = rows;
    rows_replaced();
}

void WindowList::rows_replaced() {
    const std::size_t n = rows_ != nullptr ? rows_->size() : 0;
    ListView_SetItemCountEx(list_, static_cast<int>(n), 0);
    // New rows: no selection is carried over from the old ones.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    InvalidateRect(list_, nullptr, TRUE);
}

void WindowList::row_changed(std::size_t index) {
    ListView_RedrawItems(list_, static_cast<int>(index), static_cast<int>(index));
}

void WindowList::rows_moved(const std::vector<std::size_t>& order) {
    std::vector<std::size_t> moved_to(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        moved_to[order[i]] = i;
    }
    const std::vector<std::size_t> selected = selected_indices();
    const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    // The list keeps its selection by position; the selected rows are marked again where they are now.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (std::size_t old : selected) {
        if (old < moved_to.size()) {
            ListView_SetItemState(list_, static_cast<int>(moved_to[old]), LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    if (focused >= 0 && static_cast<std::size_t>(focused) < moved_to.size()) {
        const int now = static_cast<int>(moved_to[static_cast<std::size_t>(focused)]);
        ListView_SetItemState(list_, now, LVIS_FOCUSED, LVIS_FOCUSED);
        ListView_SetSelectionMark(list_, now);
    }
    InvalidateRect(list_, nullptr, TRUE);
}

std::vector<std::size_t> WindowList::selected_indices() const {
    std::vector<std::size_t> out;
    for (int i = ListView_GetNextItem(list_, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(list_, i, LVNI_SELECTED)) {
        out.push_back(static_cast<std::size_t>(i));
    }
    return out;
}

std::optional<std::size_t> WindowList::index_at(int y) const {
    const int count = ListView_GetItemCount(list_);
    if (count <= 0) return std::nullopt;
    // Rows are of one height: the row is found from the first one in view.
    const int top = ListView_GetTopIndex(list_);
    RECT row{};
    if (!ListView_GetItemRect(list_, top, &row, LVIR_BOUNDS)) return std::nullopt;
    const int height = row.bottom - row.top;
    if (y < row.top || height <= 0) return std::nullopt;
    const int index = top + (y - row.top) / height;
    if (index >= count) return std::nullopt;
    return static_cast<std::size_t>(index);
}

int WindowList::position_at(int x) const {
    // The heading row moves with the horizontal scrolling, so a point in its coordinates finds the
    // column under any x.
    POINT point{x, 0};
    MapWindowPoints(list_, header_, &point, 1);
    RECT bounds{};
    GetClientRect(header_, &bounds);
    HDHITTESTINFO hit{};
    hit.pt = {point.x, bounds.bottom / 2};
    const int item = static_cast<int>(SendMessageW(header_, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (item < 0 || item >= kColumnCount || (hit.flags & (HHT_NOWHERE | HHT_TOLEFT | HHT_TORIGHT)) != 0) {
        return 0;
    }
    return item + 1;
}

std::optional<platform::Rect> WindowList::cell_rect(std::size_t index, int position) const {
    if (position < 1 || position > kColumnCount ||
        index >= static_cast<std::size_t>(ListView_GetItemCount(list_))) {
        return std::nullopt;
    }
    RECT cell{};
    cell.top = position - 1;
    cell.left = LVIR_BOUNDS;
    if (!SendMessageW(list_, LVM_GETSUBITEMRECT, index, reinterpret_cast<LPARAM>(&cell))) return std::nullopt;
    // The bounds of the first column are those of the whole row.
    if (position == 1) cell.right = cell.left + ListView_GetColumnWidth(list_, 0);
    RECT rows{};
    GetClientRect(list_, &rows);
    RECT heading{};
    GetWindowRect(header_, &heading);
    rows.top = heading.bottom - heading.top;
    RECT seen{};
    if (!IntersectRect(&seen, &cell, &rows)) return std::nullopt;
    return platform::Rect{cell.left, cell.top, cell.right, cell.bottom};
}

void WindowList::open_editor(const platform::Rect& cell, const std::string& text) {
    close_editor();
    editor_ = CreateWindowExW(
        0, WC_EDITW, to_wide(text).c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, cell.left,
        cell.top, cell.width(), cell.height(), list_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (editor_ == nullptr) return;
    SendMessageW(editor_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    SetWindowSubclass(editor_, editor_proc, kEditorSubclass, reinterpret_cast<DWORD_PTR>(this));
    SendMessageW(editor_, EM_SETSEL, 0, -1);
    SetFocus(editor_);
}

void WindowList::close_editor() {
    const HWND editor = editor_;
    if (editor == nullptr) return;
    // Forgotten first: taking the focus from it must report nothing.
    editor_ = nullptr;
    if (GetFocus() == editor) SetFocus(list_);
    ShowWindow(editor, SW_HIDE);
    // It may be this editor's own message (Return, the focus leaving) that closes it.
    PostMessageW(list_, kDestroyEditor, reinterpret_cast<WPARAM>(editor), 0);
}

std::string WindowList::editor_text() const {
    return editor_ == nullptr ? std::string() : to_utf8(window_text(editor_));
}

void WindowList::about_to_show() {
    if (events_.on_show) events_.on_show();
}

std::optional<LRESULT> WindowList::on_notify(NMHDR& header) {
    if (header.hwndFrom == header_) {
        // The columns keep the widths of the table: no drag of a divider, no double click on one.
        switch (header.code) {
            case HDN_BEGINTRACKW:
            case HDN_BEGINTRACKA:
            case HDN_DIVIDERDBLCLICKW:
            case HDN_DIVIDERDBLCLICKA:
                return TRUE;
            default:
                return std::nullopt;
        }
    }
    if (header.hwndFrom != list_) return std::nullopt;
    switch (header.code) {
        case LVN_GETDISPINFOW:
            fill_cell(reinterpret_cast<NMLVDISPINFOW&>(header));
            return 0;
        case NM_CUSTOMDRAW:
            return custom_draw(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
        case LVN_COLUMNCLICK: {
            const auto& click = reinterpret_cast<const NMLISTVIEW&>(header);
            if (events_.on_heading) events_.on_heading(click.iSubItem + 1);
            return 0;
        }
        case LVN_ODFINDITEMW:
            return -1;  // typing a row's first letters does not look rows up
        default:
            return std::nullopt;
    }
}

void WindowList::fill_cell(NMLVDISPINFOW& info) const {
    LVITEMW& item = info.item;
    if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return;
    std::wstring text;
    if (rows_ != nullptr && item.iItem >= 0 && static_cast<std::size_t>(item.iItem) < rows_->size()) {
        text = to_wide(rows_->cell_text(static_cast<std::size_t>(item.iItem), item.iSubItem + 1));
    }
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
    std::copy_n(text.data(), n, item.pszText);
    item.pszText[n] = L'\0';
}

LRESULT WindowList::custom_draw(NMLVCUSTOMDRAW& draw) const {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT: {
            const std::size_t index = draw.nmcd.dwItemSpec;
            if (rows_ != nullptr && index < rows_->size() && rows_->keeps(index)) {
                draw.clrTextBk = keep_colour_;
                return CDRF_NEWFONT;
            }
            return CDRF_DODEFAULT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

view::Point WindowList::point_of(LPARAM lp) const {
    return {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
}

LRESULT CALLBACK WindowList::list_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<WindowList*>(data);
    switch (msg) {
        case WM_LBUTTONDOWN:
            // The press acts before the list's own handling (selection, focus), as a press does.
            if (self->events_.on_press) self->events_.on_press(self->point_of(lp));
            break;
        case WM_LBUTTONDBLCLK: {
            // The second press of a double click comes as this message, never as a press.
            const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
            if (self->events_.on_double_click) self->events_.on_double_click(self->point_of(lp));
            return result;
        }
        case WM_SIZE: {
            const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
            self->fit_title_column();
            return result;
        }
        case kDestroyEditor:
            DestroyWindow(reinterpret_cast<HWND>(wp));
            return 0;
        default:
            break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK WindowList::editor_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                         DWORD_PTR data) {
    auto* self = reinterpret_cast<WindowList*>(data);
    const bool open = self->editor_ == hwnd;
    switch (msg) {
        case WM_GETDLGCODE: {
            // Return is the editor's own key; Tab still moves the focus on, which discards the edit.
            const auto* key = reinterpret_cast<const MSG*>(lp);
            if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
                return DLGC_WANTALLKEYS | DefSubclassProc(hwnd, msg, wp, lp);
            }
            break;
        }
        case WM_KEYDOWN:
            if (wp == VK_RETURN) {
                if (open && self->events_.on_editor_return) self->events_.on_editor_return();
                return 0;
            }
            break;
        case WM_CHAR:
            if (wp == L'\r' || wp == L'\n') return 0;  // a single-line field would beep at it
            break;
        case WM_KILLFOCUS: {
            const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
            if (open && self->events_.on_editor_focus_lost) self->events_.on_editor_focus_lost();
            return result;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(hwnd, editor_proc, id);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace krv::ui::win32

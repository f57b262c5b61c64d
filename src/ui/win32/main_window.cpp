// The main window's frame and control row in plain Win32.
#include "ui/win32/main_window.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>

#include "platform/system_error.h"

namespace krv::ui::win32 {

namespace {

using Kind = view::RowControl::Kind;

constexpr wchar_t kClassName[] = L"Korrivan.MainWindow";
// The constructor creates the window with these two styles and set_frame() sizes the frame from
// them, so both must use the same values, or the client area comes out at the wrong size.
// WS_CLIPCHILDREN keeps the window's own background painting off the controls.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr int kListId = 100;
// A row control's id is this base plus its index in row_, and command() subtracts the base to find
// the control again. The third control has id 202 and gives index 2. The list's id lies below the
// base, so it never matches a row entry.
constexpr int kFirstRowId = 200;
// The selector's open list, beyond its field.
constexpr int kSelectorListHeight = 200;

// command() relies on this set: its inner switch sends any button kind it does not name to the
// hotkey settings event, so a kind added here needs its own case there.
bool is_button(Kind kind) {
    return kind == Kind::kRefreshButton || kind == Kind::kRestoreButton || kind == Kind::kQuitButton ||
           kind == Kind::kHotkeyButton;
}

void register_class(WNDPROC procedure) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    // The program's own icon until the icon file is set; the system's when the program has none.
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    if (wc.hIcon == nullptr) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Windows takes a system colour number plus one in place of a brush handle, so that colour 0
    // is not read as no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    // The class stays registered for the life of the process, so a second window finds it there;
    // that case is not a failure.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw platform::SystemError("MainWindow",
                                    "RegisterClassExW failed: error " + std::to_string(GetLastError()));
    }
}

}  // namespace

MainWindow::MainWindow()
    : quit_colour_(colour(view::kQuitTextColour)), res_colour_(colour(view::kResolutionColour)) {
    register_class(window_proc);
    // The procedure learns of this object from the first message on (WM_NCCREATE).
    const HWND created =
        CreateWindowExW(kExStyle, kClassName, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    // Only the failure test uses the returned handle. window_proc() has already stored it in
    // window_, because messages reach handle() before CreateWindowExW returns.
    if (created == nullptr) {
        throw platform::SystemError("MainWindow",
                                    "CreateWindowExW failed: error " + std::to_string(GetLastError()));
    }
    // The DPI depends on the monitor the system placed the window on, so it is read after
    // creation, and the font is made to match it.
    dpi_ = dpi_of(window_);
    font_ = make_message_font(dpi_);
    add_keyboard_window(window_);
}

// The order matters. The list goes while its parent window still exists. Clearing the user data
// makes window_proc() pass the messages of DestroyWindow to the system instead of to an object
// being destroyed. The font and icons are freed last, when no window uses them any more.
MainWindow::~MainWindow() {
    list_.reset();
    remove_keyboard_window(window_);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    DeleteObject(font_);
    if (big_icon_ != nullptr) DestroyIcon(big_icon_);
    if (small_icon_ != nullptr) DestroyIcon(small_icon_);
}

// The size in view::kMainSize is that of the client area. It is scaled to the window's DPI first
// and then widened by the borders and caption for that DPI: 900 units become 1350 pixels at 144
// DPI, plus the frame. FALSE says that the window has no menu bar.
void MainWindow::set_frame(const std::string& icon_path) {
    SetWindowTextW(window_, to_wide(view::kMainTitle).c_str());
    RECT frame{0, 0, dpi_.px(view::kMainSize.width), dpi_.px(view::kMainSize.height)};
    AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi_.dpi);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    icon_path_ = icon_path;
    load_icons();
}

// Runs from set_frame() and again after each DPI change. Until set_frame() has stored a path, it
// returns without doing anything.
void MainWindow::load_icons() {
    // A missing or unreadable icon file leaves the class icon; each size is loaded for the DPI it shows at.
    const std::wstring path = to_wide(icon_path_);
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    const auto load = [&](int width_metric, int height_metric) {
        return static_cast<HICON>(
            LoadImageW(nullptr, path.c_str(), IMAGE_ICON, GetSystemMetricsForDpi(width_metric, dpi_.dpi),
                       GetSystemMetricsForDpi(height_metric, dpi_.dpi), LR_LOADFROMFILE));
    };
    const HICON big = load(SM_CXICON, SM_CYICON);
    const HICON small = load(SM_CXSMICON, SM_CYSMICON);
    // The window gets the new icon before the old one is destroyed, so it never holds a dead
    // handle. When loading fails, the previous icon stays in use. Icons loaded from a file this
    // way belong to this object, which must destroy them.
    if (big != nullptr) {
        SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        if (big_icon_ != nullptr) DestroyIcon(big_icon_);
        big_icon_ = big;
    }
    if (small != nullptr) {
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
        if (small_icon_ != nullptr) DestroyIcon(small_icon_);
        small_icon_ = small;
    }
}

// Controls are made in the order of view::kControlRow, with the list first, and that order is also
// the order of the Tab key. It must run before list() or show_in_front(), which use list_ without
// a check.
void MainWindow::build_contents() {
    list_ = std::make_unique<WindowList>(window_, kListId, font_, dpi_);
    int id = kFirstRowId;
    for (const view::RowControl& control : view::kControlRow) {
        const std::wstring text = to_wide(control.text);
        HWND hwnd = nullptr;
        switch (control.kind) {
            case Kind::kRefreshButton:
            case Kind::kRestoreButton:
            case Kind::kQuitButton:
            case Kind::kHotkeyButton:
                hwnd = make_control(window_, WC_BUTTONW, text, WS_TABSTOP | BS_PUSHBUTTON, id, font_);
                if (control.kind == Kind::kQuitButton) quit_ = hwnd;
                break;
            case Kind::kLabel:
                // Made just before the control it names, so that assistive tools read it as that
                // control's name.
                hwnd = make_control(window_, WC_STATICW, text, SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, id,
                                    font_);
                break;
            case Kind::kDesktopSelector:
                hwnd = combo_ = make_control(window_, WC_COMBOBOXW, L"",
                                             WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, id, font_);
                break;
            case Kind::kContactField:
                hwnd = make_control(window_, WC_EDITW, text,
                                    WS_TABSTOP | ES_READONLY | ES_CENTER | ES_AUTOHSCROLL, id, font_);
                break;
            case Kind::kResolutionLabel:
                hwnd = res_label_ =
                    make_control(window_, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, id, font_);
                break;
        }
        // Labels are stored and use up an id too; leaving one out would shift every later id away
        // from its index in row_.
        row_.push_back({control, hwnd});
        ++id;
    }
    layout();
}

// Gives the size a control wants at the current DPI and font, in pixels. layout() asks again on
// each pass, so nothing is cached when the text, font or DPI changes.
SIZE MainWindow::natural_size(const RowItem& item) const {
    const TextMeasure measure(font_);
    const int line = measure.line_height();
    // At least 23 units high, more when the font needs it: at 96 DPI a line of 15 pixels gives 23,
    // a line of 20 gives 28.
    const int button_height = std::max(dpi_.px(23), line + dpi_.px(8));
    switch (item.control.kind) {
        case Kind::kRefreshButton:
        case Kind::kRestoreButton:
        case Kind::kQuitButton:
        case Kind::kHotkeyButton:
            // As wide as its text and a little padding: the row has to fit into the window's 900 pixels.
            return {measure.extent(to_wide(item.control.text)).cx + dpi_.px(24), button_height};
        case Kind::kLabel:
            return {measure.extent(to_wide(item.control.text)).cx, line};
        // The system sets the height of a drop-down's field from its font, so the height is read
        // from the window. The rectangle of a closed drop-down covers the field only, even though
        // layout() asks for a larger height.
        case Kind::kDesktopSelector: {
            RECT field{};
            GetWindowRect(item.hwnd, &field);
            return {view::kSelectorWidth * measure.average_char_width() +
                        GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_.dpi) + dpi_.px(8),
                    field.bottom - field.top};
        }
        case Kind::kContactField:
            return {view::kContactWidth * measure.average_char_width(), line + dpi_.px(4)};
        case Kind::kResolutionLabel:
            return {measure.extent(window_text(item.hwnd)).cx, line};
    }
    return {0, 0};
}

// Works in two passes: the first measures each control to find the tallest, the second places the
// list and the row. The row sits at the bottom and the list takes what is left: with a client
// height of 600, padding 5 and row height 23, the row starts at 572 and the list is 567 high.
void MainWindow::layout() {
    // WM_SIZE can arrive while the window is being created, before build_contents() has made
    // anything to place.
    if (!list_) return;
    RECT client{};
    GetClientRect(window_, &client);
    std::vector<SIZE> sizes;
    int row_height = 0;
    for (const RowItem& item : row_) {
        sizes.push_back(natural_size(item));
        row_height = std::max(row_height, static_cast<int>(sizes.back().cy));
    }
    const int padding = dpi_.px(view::kControlRowPadding);
    const int row_top = client.bottom - padding - row_height;
    WindowMoves moves(static_cast<int>(row_.size()) + 1);
    // In a very low window the row takes all the height; the list then gets 0, not a negative
    // height.
    moves.place(list_->hwnd(), 0, 0, client.right, std::max(0, row_top - padding));
    int x = 0;
    for (std::size_t i = 0; i < row_.size(); ++i) {
        const RowItem& item = row_[i];
        const SIZE size = sizes[i];
        const int margin = dpi_.px(item.control.margin);
        // Centres lower controls in the row: a label 15 high in a row of 23 starts 4 pixels below
        // the row's top.
        const int y = row_top + (row_height - static_cast<int>(size.cy)) / 2;
        // A drop-down's height is its field and its open list together.
        const int height =
            item.control.kind == Kind::kDesktopSelector ? size.cy + dpi_.px(kSelectorListHeight) : size.cy;
        if (item.control.kind == Kind::kResolutionLabel) {
            // The only control against the right edge.
            moves.place(item.hwnd, client.right - margin - size.cx, y, size.cx, height);
            continue;
        }
        // The margin applies on both sides, so neighbours stand apart by the sum of their margins.
        // With margins of 5, a control 80 wide sits at 5 and the next one starts at 95.
        x += margin;
        moves.place(item.hwnd, x, y, size.cx, height);
        x += size.cx + margin;
    }
}

// Replaces the whole list; `selected` is an index into `labels`. With no labels nothing is
// selected, and selected_desktop() then returns CB_ERR, which is -1.
void MainWindow::set_desktop_labels(const std::vector<std::string>& labels, int selected) {
    // A choice made here sends no notification, so it is never taken for the user's pick.
    SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
    for (const std::string& label : labels) {
        SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(to_wide(label).c_str()));
    }
    if (!labels.empty()) SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int MainWindow::selected_desktop() const {
    return static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0));
}

// The label stands against the right edge and is as wide as its text, so a new text moves its left
// edge and needs a new layout.
void MainWindow::set_res_label(const std::string& text) {
    SetWindowTextW(res_label_, to_wide(text).c_str());
    layout();
}

platform::Size MainWindow::contents_size() {
    RECT client{};
    GetClientRect(window_, &client);
    return {client.right, client.bottom};
}

// The corner is that of the outer frame, but the width and height are those of the client area, so
// the right and bottom are not the frame's edges. At 144 DPI a frame at left 300 with a client
// width of 1350 gives left 200 and right 1100.
platform::Rect MainWindow::placement() const {
    RECT frame{};
    GetWindowRect(window_, &frame);
    RECT client{};
    GetClientRect(window_, &client);
    const int left = dpi_.at_96(frame.left);
    const int top = dpi_.at_96(frame.top);
    return {left, top, left + dpi_.at_96(client.right), top + dpi_.at_96(client.bottom)};
}

// Takes screen pixels and does not scale them, unlike the 96 DPI units that placement() returns.
void MainWindow::move_frame(int x, int y) {
    SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::show_in_front() {
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
    BringWindowToTop(window_);
    const HWND focus = GetFocus();
    // Keeps the focus where it is when it is already inside this window, so showing the window
    // again does not move the user away from a control.
    if (focus == nullptr || (focus != window_ && !IsChild(window_, focus))) SetFocus(list_->hwnd());
}

void MainWindow::hide() {
    ShowWindow(window_, SW_HIDE);
}

void MainWindow::command(int id, int code) {
    const int index = id - kFirstRowId;
    if (index < 0 || static_cast<std::size_t>(index) >= row_.size()) return;
    const RowItem& item = row_[static_cast<std::size_t>(index)];
    if (is_button(item.control.kind) && code == BN_CLICKED) {
        std::function<void()>* event = nullptr;
        switch (item.control.kind) {
            case Kind::kRefreshButton:
                event = &events_.on_refresh;
                break;
            case Kind::kRestoreButton:
                event = &events_.on_restore;
                break;
            case Kind::kQuitButton:
                event = &events_.on_quit;
                break;
            default:
                event = &events_.on_hotkey_settings;
                break;
        }
        if (*event) (*event)();
    } else if (item.control.kind == Kind::kDesktopSelector && code == CBN_SELENDOK) {
        // The user's pick, from the open list or with the keys on the closed one, also of the entry
        // already chosen.
        if (events_.on_desktop_pick) events_.on_desktop_pick(selected_desktop());
    }
}

// Answers the button's custom-draw notification. CDRF_SKIPDEFAULT at the end tells the button not
// to paint over what was drawn here.
LRESULT MainWindow::draw_quit_button(NMCUSTOMDRAW& draw) const {
    if (draw.dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
    // A themed push button draws its text in the theme's colour; this one draws the theme's button and
    // then its own text, in red.
    const bool disabled = (draw.uItemState & CDIS_DISABLED) != 0;
    const bool pressed = (draw.uItemState & CDIS_SELECTED) != 0;
    RECT content = draw.rc;
    // No theme handle means that visual styles are off, and the classic frame is drawn instead. In
    // the themed branch the states are tested by rank: a pressed button is also hot, and must show
    // as pressed.
    if (const HTHEME theme = OpenThemeData(quit_, L"BUTTON")) {
        int state = PBS_NORMAL;
        if (disabled) {
            state = PBS_DISABLED;
        } else if (pressed) {
            state = PBS_PRESSED;
        } else if ((draw.uItemState & CDIS_HOT) != 0) {
            state = PBS_HOT;
        } else if ((draw.uItemState & (CDIS_FOCUS | CDIS_DEFAULT)) != 0) {
            state = PBS_DEFAULTED;
        }
        // A themed button has see-through parts such as its rounded corners; the parent's
        // background has to be drawn there first.
        if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state)) {
            DrawThemeParentBackground(quit_, draw.hdc, &draw.rc);
        }
        DrawThemeBackground(theme, draw.hdc, BP_PUSHBUTTON, state, &draw.rc, nullptr);
        GetThemeBackgroundContentRect(theme, draw.hdc, BP_PUSHBUTTON, state, &draw.rc, &content);
        CloseThemeData(theme);
    } else {
        DrawFrameControl(draw.hdc, &draw.rc, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        InflateRect(&content, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
        if (pressed) OffsetRect(&content, 1, 1);
    }
    // The device context belongs to the button, so its old font is selected again before
    // returning. Asking the button for its font keeps the text in step with DPI changes.
    const HGDIOBJ old_font =
        SelectObject(draw.hdc, reinterpret_cast<HFONT>(SendMessageW(quit_, WM_GETFONT, 0, 0)));
    SetBkMode(draw.hdc, TRANSPARENT);
    SetTextColor(draw.hdc, disabled ? GetSysColor(COLOR_GRAYTEXT) : quit_colour_);
    std::wstring text = window_text(quit_);
    DrawTextW(draw.hdc, text.data(), static_cast<int>(text.size()), &content,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(draw.hdc, old_font);
    // Windows hides focus rectangles until the keyboard is used; the button's own state says
    // whether to show one.
    const bool hide_focus = (SendMessageW(quit_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
    if ((draw.uItemState & CDIS_FOCUS) != 0 && !hide_focus) {
        InflateRect(&content, -1, -1);
        DrawFocusRect(draw.hdc, &content);
    }
    return CDRF_SKIPDEFAULT;
}

// dpi_ is set first because the steps after it scale by it. font_ changes only when the helper
// returns, so a layout triggered during that call would still measure the old font; the layout()
// at the end puts that right.
void MainWindow::change_dpi(UINT dpi, const RECT& suggested) {
    dpi_ = Dpi{dpi};
    font_ = win32::change_dpi(window_, font_, dpi_, suggested);
    if (list_) list_->set_dpi(font_, dpi_);
    load_icons();
    layout();
}

LRESULT MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CLOSE:
            // The close box, Alt+F4 and the system menu only hide the window.
            if (events_.on_close) {
                // Returning 0 keeps the window alive. With no handler set, the message goes on to
                // DefWindowProcW, which destroys the window.
                events_.on_close();
                return 0;
            }
            break;
        // Sent just before the window is shown or hidden; `wp` is nonzero for showing.
        case WM_SHOWWINDOW:
            if (wp != FALSE && list_) list_->about_to_show();
            break;
        case WM_SIZE:
            layout();
            return 0;
        case WM_ACTIVATE:
            // The control that had the keyboard focus gets it back when the window is activated again.
            if (LOWORD(wp) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
            }
            break;
        // On activation DefWindowProcW gives the focus to the window itself, which hands it on to
        // a control here. The remembered handle is checked because that control may be gone by
        // now; the list is the fallback.
        case WM_SETFOCUS:
            if (focus_ != nullptr && IsWindow(focus_) && IsChild(window_, focus_)) {
                SetFocus(focus_);
            } else if (list_) {
                SetFocus(list_->hwnd());
            }
            return 0;
        case WM_COMMAND:
            command(LOWORD(wp), HIWORD(wp));
            return 0;
        case WM_NOTIFY: {
            auto& header = *reinterpret_cast<NMHDR*>(lp);
            if (header.hwndFrom == quit_ && header.code == NM_CUSTOMDRAW) {
                return draw_quit_button(reinterpret_cast<NMCUSTOMDRAW&>(header));
            }
            if (list_) {
                // An empty answer means that the list leaves the notification to the default
                // handling.
                if (const auto answer = list_->on_notify(header)) return *answer;
            }
            break;
        }
        // Static controls and the read-only contact field all ask for their colours here; only the
        // resolution label gets its own. The brush returned must match the class background, and
        // as a system brush it is not to be deleted.
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lp) == res_label_) {
                const auto dc = reinterpret_cast<HDC>(wp);
                SetTextColor(dc, res_colour_);
                SetBkMode(dc, TRANSPARENT);
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        case WM_DPICHANGED:
            change_dpi(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, msg, wp, lp);
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* created = static_cast<MainWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lp)->lpCreateParams);
        created->window_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, and others after the destructor has cleared the
    // pointer; neither has an object to go to.
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(msg, wp, lp);
}

}  // namespace krv::ui::win32

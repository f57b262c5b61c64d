// Text, colours, DPI and fonts for the Win32 views.
#include "ui/win32/win32_ui.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "platform/system_error.h"

namespace krv::ui::win32 {

COLORREF colour(std::string_view hex) {
    unsigned value = 0;
    if (hex.size() == 7 && hex.front() == '#') {
        std::from_chars(hex.data() + 1, hex.data() + hex.size(), value, 16);
    }
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

std::wstring window_text(HWND window) {
    const int n = GetWindowTextLengthW(window);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

int Dpi::at_96(int pixels) const {
    const long long scaled = static_cast<long long>(pixels) * USER_DEFAULT_SCREEN_DPI;
    const long long d = dpi;
    return static_cast<int>(scaled >= 0 ? scaled / d : -((-scaled + d - 1) / d));
}

Dpi dpi_of(HWND window) {
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
    return Dpi{dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI};
}

HFONT make_message_font(Dpi dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi.dpi)) {
        if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) return font;
    }
    // A system that cannot tell its message font still draws with its default GUI font.
    LOGFONTW fallback{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof fallback, &fallback);
    fallback.lfHeight = -dpi.px(12);
    return CreateFontIndirectW(&fallback);
}

HFONT change_dpi(HWND window, HFONT old, Dpi dpi, const RECT& suggested) {
    const HFONT font = make_message_font(dpi);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    DeleteObject(old);
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return font;
}

WindowMoves::~WindowMoves() {
    if (moves_ != nullptr) EndDeferWindowPos(moves_);
}

void WindowMoves::place(HWND window, int x, int y, int width, int height) {
    constexpr UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE;
    // When the system cannot gather the moves, each is made on its own.
    if (moves_ != nullptr) moves_ = DeferWindowPos(moves_, window, nullptr, x, y, width, height, kFlags);
    if (moves_ == nullptr) SetWindowPos(window, nullptr, x, y, width, height, kFlags);
}

TextMeasure::TextMeasure(HFONT font) : dc_(CreateCompatibleDC(nullptr)) {
    previous_ = SelectObject(dc_, font);
    GetTextMetricsW(dc_, &metrics_);
}

TextMeasure::~TextMeasure() {
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
}

SIZE TextMeasure::extent(const std::wstring& text) const {
    SIZE size{0, metrics_.tmHeight};
    if (!text.empty()) GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

HWND make_control(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style, int id,
                  HFONT font, DWORD ex_style) {
    const HWND control = CreateWindowExW(
        ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        throw platform::SystemError("make_control", "CreateWindowExW(" + to_utf8(window_class) +
                                                        ") failed: error " + std::to_string(GetLastError()));
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

namespace {

// UI thread only, like the windows in it.
std::set<HWND>& keyboard_windows() {
    static std::set<HWND> windows;
    return windows;
}

}  // namespace

void add_keyboard_window(HWND window) {
    keyboard_windows().insert(window);
}

void remove_keyboard_window(HWND window) {
    keyboard_windows().erase(window);
}

bool is_keyboard_window(HWND window) {
    return keyboard_windows().count(window) != 0;
}

}  // namespace krv::ui::win32

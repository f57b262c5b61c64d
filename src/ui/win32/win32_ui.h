// What the Win32 views share: UTF-16 text, colours, the window's DPI and its fonts, text measures.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/types.h"
#include "platform/win32/utf16.h"

namespace krv::ui::win32 {

using platform::win32::to_utf8;
using platform::win32::to_wide;

inline HWND to_hwnd(platform::Hwnd hwnd) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
}

inline platform::Hwnd from_hwnd(HWND hwnd) {
    return static_cast<platform::Hwnd>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// "#RRGGBB" as GDI takes it.
COLORREF colour(std::string_view hex);

std::wstring window_text(HWND window);

// Pixel sizes of the layout are given at 96 DPI; a window shows them at its monitor's DPI, as Windows
// users expect of a per-monitor aware program.
struct Dpi {
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    int px(int at_96) const { return MulDiv(at_96, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }
    // Back to 96 DPI, rounded towards minus infinity like the centring it serves.
    int at_96(int pixels) const;
};

Dpi dpi_of(HWND window);

// The system's message font (what dialogs use) at this DPI; the caller owns it.
HFONT make_message_font(Dpi dpi);

// A window moved to another monitor's DPI: `old`, the font of its controls, is replaced by the message
// font at the new DPI, which is returned; the window takes the size and place Windows suggests.
HFONT change_dpi(HWND window, HFONT old, Dpi dpi, const RECT& suggested);

// The moves of one layout pass, made at once when it ends (DeferWindowPos), so the controls are drawn
// once in their new places.
class WindowMoves {
  public:
    explicit WindowMoves(int count) : moves_(BeginDeferWindowPos(count)) {}
    ~WindowMoves();
    WindowMoves(const WindowMoves&) = delete;
    WindowMoves& operator=(const WindowMoves&) = delete;

    void place(HWND window, int x, int y, int width, int height);

  private:
    HDWP moves_;
};

// Measures of text in `font`, as a control drawing it with that font shows it.
class TextMeasure {
  public:
    explicit TextMeasure(HFONT font);
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    SIZE extent(const std::wstring& text) const;
    int average_char_width() const { return metrics_.tmAveCharWidth; }
    int line_height() const { return metrics_.tmHeight; }

  private:
    HDC dc_;
    HGDIOBJ previous_;
    TEXTMETRICW metrics_{};
};

// A child control of `parent` with the program's font; throws SystemError when it cannot be made.
HWND make_control(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style, int id,
                  HFONT font, DWORD ex_style = 0);

// Every top-level window of the UI thread that IsDialogMessage should serve (Tab between the
// controls, Esc in a dialog): the main window and the open hotkey dialogs register here.
void add_keyboard_window(HWND window);
void remove_keyboard_window(HWND window);
bool is_keyboard_window(HWND window);

}  // namespace krv::ui::win32

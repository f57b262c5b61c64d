// New dialogs, the message loop and the end of every window, through Win32.
#include "ui/win32/win32_toolkit.h"

#include <windows.h>

#include "ui/win32/hotkey_dialog.h"

namespace krv::ui::win32 {

std::unique_ptr<view::HotkeyDialogView> Win32Toolkit::make_hotkey_dialog(int x, int y,
                                                                         const view::HotkeyPrefill& prefill) {
    return std::make_unique<HotkeyDialog>(main_window_.hwnd(), x, y, prefill);
}

void Win32Toolkit::run_event_loop() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // 0: WM_QUIT (the session is ending); -1 cannot happen with these arguments.
        if (got == 0 || got == -1) break;
        const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (root != nullptr && is_keyboard_window(root) && IsDialogMessageW(root, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

namespace {

BOOL CALLBACK hide_window(HWND hwnd, LPARAM) {
    if (IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

}  // namespace

void Win32Toolkit::close_all_windows() {
    EnumThreadWindows(GetCurrentThreadId(), hide_window, 0);
}

}  // namespace krv::ui::win32

// The UI-thread scheduler over a message-only window of the UI thread.
#include "ui/win32/win32_scheduler.h"

#include <algorithm>

#include "platform/system_error.h"

namespace krv::ui::win32 {

namespace {

constexpr wchar_t kClassName[] = L"Korrivan.UiScheduler";
constexpr UINT kWake = WM_APP + 1;
constexpr UINT_PTR kTimer = 1;

}  // namespace

Win32UiScheduler::Win32UiScheduler() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw platform::SystemError("Win32UiScheduler",
                                    "RegisterClassExW failed: error " + std::to_string(GetLastError()));
    }
    // Message-only: no window enumeration meets it, so the inventory and the monitor never see it.
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) {
        throw platform::SystemError("Win32UiScheduler",
                                    "CreateWindowExW failed: error " + std::to_string(GetLastError()));
    }
}

Win32UiScheduler::~Win32UiScheduler() {
    DestroyWindow(window_);
}

void Win32UiScheduler::schedule(int delay_ms, std::function<void()> fn) {
    queue_.post(delay_ms, std::move(fn));
    if (!wake_pending_.exchange(true)) {
        // A full queue (ten thousand messages) is the only way this fails; the work then waits for the
        // timer or the next wake-up.
        if (!PostMessageW(window_, kWake, 0, 0)) wake_pending_ = false;
    }
}

void Win32UiScheduler::dispatch() {
    // Cleared first: work posted while the due calls run wakes the loop again.
    wake_pending_ = false;
    if (const auto wait = queue_.run_due()) {
        const auto ms =
            static_cast<UINT>(std::clamp<long long>(wait->count(), USER_TIMER_MINIMUM, 0x7FFFFFFF));
        SetTimer(window_, kTimer, ms, nullptr);
    } else {
        KillTimer(window_, kTimer);
    }
}

LRESULT CALLBACK Win32UiScheduler::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32UiScheduler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && (msg == kWake || (msg == WM_TIMER && wp == kTimer))) {
        self->dispatch();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace krv::ui::win32

// The tray host over a Win32 window, its thread's message loop, Shell_NotifyIcon and RegisterHotKey.
#include "platform/win32/win32_tray.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/win32/notify_icon_events.h"
#include "platform/win32/win32_support.h"

namespace krv::platform::win32 {

// What the window procedure needs of a window created here; the host keeps it until the window's last
// message.
struct Win32TrayHost::Window {
    Win32TrayHost* host;
    WindowProc proc;
    UINT taskbar_created;
    UINT quit_loop;
};

struct Win32TrayHost::Icon {
    std::uint32_t callback_msg;
    IconHandle icon;
    std::wstring tip;
    // The notification area took NOTIFYICON_VERSION_4: its callbacks are turned into the oldest
    // convention before the window procedure sees them.
    bool version_4 = false;
    NotifyIconEvents events;
};

namespace {

// An exception from a procedure cannot travel through the system's dispatching frames: it waits here,
// the loop is told to end, and run_message_loop throws it.
thread_local std::exception_ptr pending_exception;

bool is_program_message(UINT msg) {
    // WM_USER up to the registered messages: the range of private messages a program posts itself.
    return msg == WM_HOTKEY || (msg >= WM_USER && msg < 0xC000);
}

LRESULT CALLBACK tray_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<Win32TrayHost::Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == window->quit_loop) {
        PostQuitMessage(0);
        return 0;
    }
    if (msg == window->taskbar_created) {
        window->host->add_icons_again(from_hwnd(hwnd));
    } else if (is_program_message(msg) && window->proc && !pending_exception) {
        std::uint64_t program_wp = wp;
        std::int64_t program_lp = lp;
        const std::optional<Win32TrayHost::IconMessage> icon =
            window->host->icon_message(from_hwnd(hwnd), msg, static_cast<std::int64_t>(lp));
        if (icon) {
            program_wp = icon->wp;
            program_lp = icon->lp;
        }
        if (!icon || icon->deliver) {
            // Anything the procedure throws, ours or the program's, must not unwind through the system's
            // frames; it is carried past them and thrown again by run_message_loop.
            // A copy: the procedure may destroy its own window, and with it the stored one.
            const WindowProc proc = window->proc;
            try {
                proc(from_hwnd(hwnd), msg, program_wp, program_lp);
            } catch (...) {
                pending_exception = std::current_exception();
                PostQuitMessage(0);
            }
        }
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->host->forget_window(from_hwnd(hwnd));
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

Win32TrayHost::Win32TrayHost()
    : taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")),
      quit_loop_(RegisterWindowMessageW(L"KRV.QuitMessageLoop")) {}

Win32TrayHost::~Win32TrayHost() = default;

Hwnd Win32TrayHost::create_window(const std::string& class_name, const std::string& window_name,
                                  WindowProc proc) {
    const char* call = "create_window";
    const std::wstring wide_class = to_wide(class_name);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = tray_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = wide_class.c_str();
    // A class registered earlier by this process has this procedure too.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw_last_error(call, "RegisterClassExW");
    }
    auto window = std::make_unique<Window>(Window{this, std::move(proc), taskbar_created_, quit_loop_});
    // An overlapped window of size 0 that is never shown: a top-level window that enumerations meet,
    // unlike a message-only window, and one that receives broadcasts such as "TaskbarCreated".
    const HWND hwnd = CreateWindowExW(0, wide_class.c_str(), to_wide(window_name).c_str(), 0, 0, 0, 0, 0,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), window.get());
    if (hwnd == nullptr) throw_last_error(call, "CreateWindowExW");
    {
        std::lock_guard lock(mutex_);
        windows_[from_hwnd(hwnd)] = std::move(window);
    }
    // An elevated copy of the program still hears from a restarted, unelevated Explorer.
    ChangeWindowMessageFilterEx(hwnd, taskbar_created_, MSGFLT_ALLOW, nullptr);
    return from_hwnd(hwnd);
}

void Win32TrayHost::forget_window(Hwnd hwnd) {
    // Not found when the creation failed: create_window still owns it then.
    std::lock_guard lock(mutex_);
    windows_.erase(hwnd);
}

void Win32TrayHost::run_message_loop() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) throw_last_error("run_message_loop", "GetMessageW");
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (pending_exception) std::rethrow_exception(std::exchange(pending_exception, nullptr));
}

void Win32TrayHost::quit_message_loop(Hwnd hwnd) {
    // Only the owning thread can post WM_QUIT to itself; the window's procedure does it on request.
    post_message(hwnd, quit_loop_, 0, 0);
}

void Win32TrayHost::destroy_window(Hwnd hwnd) {
    const char* call = "destroy_window";
    const HWND w = live_window(hwnd, call);
    if (!DestroyWindow(w)) throw_last_error(call, "DestroyWindow");
}

void Win32TrayHost::post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
    const char* call = "post_message";
    // PostMessage to handle 0 would post to this thread's queue, not to a window.
    if (hwnd == kNoWindow) throw SystemError(call, "no window (handle 0)");
    if (!PostMessageW(to_hwnd(hwnd), msg, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp))) {
        throw_last_error(call, "PostMessageW");
    }
}

IconHandle Win32TrayHost::load_icon(const std::string& path) {
    // The path is handed over as it is; the system takes "/" between the components as well. The icon is
    // loaded at the size the notification area shows it (the small-icon metric, 16 pixels at 96 DPI), so
    // that its own image of that size is used: one of the default icon size would be shrunk, and blurred.
    const HANDLE icon = LoadImageW(nullptr, to_wide(path).c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                   GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE);
    if (icon == nullptr) throw_last_error("load_icon", "LoadImageW");
    return static_cast<IconHandle>(reinterpret_cast<std::uintptr_t>(icon));
}

namespace {

NOTIFYICONDATAW icon_data(Hwnd owner, std::uint32_t id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = to_hwnd(owner);
    data.uID = id;
    return data;
}

// What the notification area is told of an icon when it is added.
struct IconShown {
    std::uint32_t callback_msg;
    IconHandle icon;
    std::wstring tip;
};

// Adds the icon; returns whether it was added and whether it answers in NOTIFYICON_VERSION_4.
std::pair<bool, bool> add_icon(Hwnd owner, std::uint32_t id, const IconShown& icon);

}  // namespace

void Win32TrayHost::add_notify_icon(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                                    const std::string& tip) {
    const char* call = "add_notify_icon";
    const IconShown shown{callback_msg, icon, to_wide(tip)};
    // Shell_NotifyIcon waits for the notification area, and meanwhile messages sent to this thread are
    // handled, the icon's own among them: the host's lock is not held across it.
    SetLastError(ERROR_SUCCESS);
    const auto [added, version_4] = add_icon(owner, id, shown);
    if (!added) throw_last_error(call, "Shell_NotifyIconW(NIM_ADD)");
    auto entry = std::make_unique<Icon>(Icon{callback_msg, icon, shown.tip, version_4, {}});
    std::lock_guard lock(mutex_);
    icons_[{owner, id}] = std::move(entry);
}

void Win32TrayHost::delete_notify_icon(Hwnd owner, std::uint32_t id) {
    {
        std::lock_guard lock(mutex_);
        icons_.erase({owner, id});
    }
    NOTIFYICONDATAW data = icon_data(owner, id);
    SetLastError(ERROR_SUCCESS);
    if (!Shell_NotifyIconW(NIM_DELETE, &data))
        throw_last_error("delete_notify_icon", "Shell_NotifyIconW(NIM_DELETE)");
}

void Win32TrayHost::add_icons_again(Hwnd owner) {
    std::vector<std::pair<std::uint32_t, IconShown>> again;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, icon] : icons_) {
            if (key.first == owner)
                again.push_back({key.second, {icon->callback_msg, icon->icon, icon->tip}});
        }
    }
    for (const auto& [id, shown] : again) {
        // Nobody waits for this answer: an icon the new notification area refuses stays out, as it would
        // have after a failed first add.
        const bool version_4 = add_icon(owner, id, shown).second;
        std::lock_guard lock(mutex_);
        if (const auto it = icons_.find({owner, id}); it != icons_.end()) {
            it->second->version_4 = version_4;
            it->second->events = {};
        }
    }
}

std::optional<Win32TrayHost::IconMessage> Win32TrayHost::icon_message(Hwnd owner, std::uint32_t msg,
                                                                      std::int64_t lp) {
    // Version 4: the event in the low word of lParam, the icon's id in the high word, the pointer's
    // place in wParam.
    const auto id = static_cast<std::uint32_t>(HIWORD(lp));
    std::lock_guard lock(mutex_);
    const auto it = icons_.find({owner, id});
    if (it == icons_.end() || !it->second->version_4 || it->second->callback_msg != msg) return std::nullopt;
    const std::optional<std::uint32_t> event =
        it->second->events.translate(LOWORD(lp), NotifyIconEvents::Clock::now());
    return IconMessage{event.has_value(), id, static_cast<std::int64_t>(event.value_or(0))};
}

namespace {

std::pair<bool, bool> add_icon(Hwnd owner, std::uint32_t id, const IconShown& icon) {
    NOTIFYICONDATAW data = icon_data(owner, id);
    // Version 4 shows the tip only when asked to (NIF_SHOWTIP).
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = icon.callback_msg;
    data.hIcon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(icon.icon));
    // The tip field holds 127 characters and its terminator.
    const std::size_t n = std::min(icon.tip.size(), std::size(data.szTip) - 1);
    std::copy_n(icon.tip.data(), n, data.szTip);
    data.szTip[n] = L'\0';
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return {false, false};
    // Version 4 is what lets the keyboard select the icon; it is asked for at every add, as it is not
    // kept across one. An area that refuses it keeps the oldest convention, which needs no translation.
    NOTIFYICONDATAW version = icon_data(owner, id);
    version.uVersion = NOTIFYICON_VERSION_4;
    return {true, Shell_NotifyIconW(NIM_SETVERSION, &version) != FALSE};
}

}  // namespace

void Win32TrayHost::register_hotkey(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t virtual_key) {
    const char* call = "register_hotkey";
    const HWND w = live_window(hwnd, call);
    if (!RegisterHotKey(w, id, modifiers, virtual_key)) throw_last_error(call, "RegisterHotKey");
}

void Win32TrayHost::unregister_hotkey(Hwnd hwnd, int id) {
    const char* call = "unregister_hotkey";
    const HWND w = live_window(hwnd, call);
    if (!UnregisterHotKey(w, id)) throw_last_error(call, "UnregisterHotKey");
}

}  // namespace krv::platform::win32

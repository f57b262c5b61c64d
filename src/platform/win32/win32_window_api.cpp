// The window API over the Win32 functions of the same names.
#include "platform/win32/win32_window_api.h"

#include <windows.h>

#include <shobjidl.h>

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/win32/win32_support.h"

namespace krv::platform::win32 {
namespace {

struct EnumState {
    std::vector<HWND> windows;
    bool out_of_memory = false;
};

BOOL CALLBACK collect_window(HWND hwnd, LPARAM state_ptr) {
    auto* state = reinterpret_cast<EnumState*>(state_ptr);
    // No exception may leave through the system's frames: the shortage is reported after the call.
    try {
        state->windows.push_back(hwnd);
    } catch (const std::bad_alloc&) {
        state->out_of_memory = true;
        return FALSE;
    }
    return TRUE;
}

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

void Win32WindowApi::enum_windows(const std::function<bool(Hwnd)>& visit) {
    // The handles are gathered first and visited afterwards, so that the visitor runs outside the
    // system's callback and may throw or take as long as it likes.
    EnumState state;
    if (!EnumWindows(collect_window, reinterpret_cast<LPARAM>(&state))) {
        if (state.out_of_memory) throw std::bad_alloc();
        throw_last_error("enum_windows", "EnumWindows");
    }
    for (HWND hwnd : state.windows) {
        if (!visit(from_hwnd(hwnd))) return;
    }
}

bool Win32WindowApi::is_window(Hwnd hwnd) {
    return hwnd != kNoWindow && IsWindow(to_hwnd(hwnd));
}

namespace {

// A yes-or-no question about a window, whose "no" is also what the system says of a handle that names
// no window: a "no" counts only if the window is still there.
bool ask(Hwnd hwnd, const char* call, BOOL(WINAPI* question)(HWND)) {
    const HWND w = live_window(hwnd, call);
    const bool yes = question(w);
    if (!yes) ensure_still_there(w, call);
    return yes;
}

}  // namespace

bool Win32WindowApi::is_window_visible(Hwnd hwnd) {
    return ask(hwnd, "is_window_visible", IsWindowVisible);
}

bool Win32WindowApi::is_iconic(Hwnd hwnd) {
    return ask(hwnd, "is_iconic", IsIconic);
}

Hwnd Win32WindowApi::get_parent(Hwnd hwnd) {
    const char* call = "get_parent";
    const HWND w = live_window(hwnd, call);
    SetLastError(ERROR_SUCCESS);
    const HWND parent = GetParent(w);
    if (parent == nullptr && GetLastError() != ERROR_SUCCESS) throw_last_error(call, "GetParent");
    return from_hwnd(parent);
}

std::string Win32WindowApi::get_window_text(Hwnd hwnd) {
    const char* call = "get_window_text";
    const HWND w = live_window(hwnd, call);
    // The length is a hint (the title may change in between): a full buffer is read again, larger.
    std::wstring buffer(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const int n = GetWindowTextW(w, buffer.data(), static_cast<int>(buffer.size()));
        if (n == 0 && GetLastError() != ERROR_SUCCESS) throw_last_error(call, "GetWindowTextW");
        if (static_cast<std::size_t>(n) + 1 < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        buffer.assign(buffer.size() * 2, L'\0');
    }
    return to_utf8(buffer);
}

std::string Win32WindowApi::get_class_name(Hwnd hwnd) {
    const char* call = "get_class_name";
    const HWND w = live_window(hwnd, call);
    wchar_t name[257];  // class names are at most 256 characters
    const int n = GetClassNameW(w, name, static_cast<int>(std::size(name)));
    if (n == 0) throw_last_error(call, "GetClassNameW");
    return to_utf8(std::wstring_view(name, static_cast<std::size_t>(n)));
}

ProcessId Win32WindowApi::get_window_process_id(Hwnd hwnd) {
    const char* call = "get_window_process_id";
    const HWND w = live_window(hwnd, call);
    DWORD pid = 0;
    if (GetWindowThreadProcessId(w, &pid) == 0) throw_last_error(call, "GetWindowThreadProcessId");
    return pid;
}

std::string Win32WindowApi::get_process_image_path(ProcessId pid) {
    const char* call = "get_process_image_path";
    // The least access that reads the image name; it also works for many elevated processes.
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) throw_last_error(call, "OpenProcess");
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
            path.resize(size);
            return to_utf8(path);
        }
        // Paths may be as long as 32767 characters.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) {
            throw_last_error(call, "QueryFullProcessImageNameW");
        }
        path.assign(path.size() * 4, L'\0');
    }
}

Rect Win32WindowApi::get_window_rect(Hwnd hwnd) {
    const char* call = "get_window_rect";
    const HWND w = live_window(hwnd, call);
    RECT r{};
    if (!GetWindowRect(w, &r)) throw_last_error(call, "GetWindowRect");
    return Rect{r.left, r.top, r.right, r.bottom};
}

namespace {

// What a call made on a helper thread reports back. Shared: a call that outlives the caller's patience
// keeps its thread, and this, until the window's program answers.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
    DWORD error = ERROR_SUCCESS;
};

}  // namespace

void Win32WindowApi::call_answered(const char* call, const char* function, HWND w,
                                   std::function<BOOL()> body) const {
    // The messages of the calling thread's own windows are its own to answer: no one to wait for, and a
    // helper thread would wait for this one.
    if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()) {
        if (!body()) throw_last_error(call, function);
        return;
    }
    // A program that reads no messages would hold the call (and the thread that made it: the UI's, the
    // tray's) until it answers, perhaps for ever. One the system knows to be hung is left alone; any
    // other gets the call on a helper thread, which the caller waits for only so long.
    if (IsHungAppWindow(w)) {
        throw SystemError(call, std::string(function) + ": the window's program is not responding");
    }
    auto pending = std::make_shared<PendingCall>();
    try {
        std::thread([pending, body = std::move(body)] {
            const BOOL ok = body();
            const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
            std::lock_guard lock(pending->mutex);
            pending->done = true;
            pending->ok = ok != FALSE;
            pending->error = error;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        throw SystemError(call, std::string("no thread for ") + function + ": " + e.what());
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->finished.wait_for(lock, answer_patience_, [&] { return pending->done; })) {
        throw SystemError(call, std::string(function) + ": the window's program did not answer within " +
                                    std::to_string(answer_patience_.count()) + " ms");
    }
    if (!pending->ok) throw_error(call, function, pending->error);
}

void Win32WindowApi::set_window_pos(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) {
    const char* call = "set_window_pos";
    const HWND w = live_window(hwnd, call);
    // The swp:: flags carry the system's values; without kNoZOrder the window goes to the top. The call
    // returns once the window's thread has acted on it, so the rectangle read next is where it went.
    call_answered(call, "SetWindowPos", w, [=] { return SetWindowPos(w, HWND_TOP, x, y, cx, cy, flags); });
}

void Win32WindowApi::show_window(Hwnd hwnd, ShowCommand command) {
    const char* call = "show_window";
    const HWND w = live_window(hwnd, call);
    const int show = command == ShowCommand::kRestore ? SW_RESTORE : SW_SHOWNOACTIVATE;
    // The result is the earlier visibility, not success.
    call_answered(call, "ShowWindow", w, [=] {
        ShowWindow(w, show);
        return TRUE;
    });
    ensure_still_there(w, call);
}

void Win32WindowApi::set_foreground_window(Hwnd hwnd) {
    const char* call = "set_foreground_window";
    const HWND w = live_window(hwnd, call);
    if (!SetForegroundWindow(w)) {
        // The foreground lock lets only the process that has the user's input change the foreground. A
        // thread attached to the input of the foreground window's thread shares that thread's right.
        const HWND current = GetForegroundWindow();
        const DWORD theirs = current != nullptr ? GetWindowThreadProcessId(current, nullptr) : 0;
        const DWORD ours = GetCurrentThreadId();
        if (theirs != 0 && theirs != ours && AttachThreadInput(ours, theirs, TRUE)) {
            SetForegroundWindow(w);
            AttachThreadInput(ours, theirs, FALSE);
        }
    }
    // The window's thread takes the activation when it next reads its messages: one answer from it
    // (bounded, for a program that does not answer) before the check.
    SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(answer_patience_.count()),
                        nullptr);
    if (GetForegroundWindow() != w) {
        ensure_still_there(w, call);
        throw SystemError(call,
                          "SetForegroundWindow: the system kept another window in the foreground "
                          "(foreground lock)");
    }
}

void Win32WindowApi::bring_window_to_top(Hwnd hwnd) {
    const char* call = "bring_window_to_top";
    const HWND w = live_window(hwnd, call);
    call_answered(call, "BringWindowToTop", w, [=] { return BringWindowToTop(w); });
}

Size Win32WindowApi::virtual_screen_size() {
    return Size{GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

Size Win32WindowApi::primary_screen_size() {
    return Size{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

ProcessId Win32WindowApi::current_process_id() {
    return GetCurrentProcessId();
}

Hwnd Win32WindowApi::foreground_window() {
    return from_hwnd(GetForegroundWindow());
}

std::uint32_t Win32WindowApi::held_modifiers() {
    // The keys as they are now, not as this thread's queue last saw them.
    const auto down = [](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; };
    std::uint32_t held = 0;
    if (down(VK_CONTROL)) held |= mod::kControl;
    if (down(VK_MENU)) held |= mod::kAlt;
    if (down(VK_SHIFT)) held |= mod::kShift;
    if (down(VK_LWIN) || down(VK_RWIN)) held |= mod::kWin;
    return held;
}

namespace {

// The mandatory integrity level of a process (SECURITY_MANDATORY_*_RID), or none when it cannot be read.
std::optional<DWORD> integrity_level(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return std::nullopt;
    const UniqueHandle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size))
        return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) return std::nullopt;
    return *GetSidSubAuthority(sid, count - 1);
}

// Why input from this process would not reach the foreground window, or none. User Interface Privilege
// Isolation drops input to a window of a process at a higher integrity level (an elevated program)
// without SendInput saying so, so the levels are compared first.
std::optional<std::string> input_blocked_reason() {
    const HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) return std::nullopt;
    DWORD pid = 0;
    GetWindowThreadProcessId(foreground, &pid);
    if (pid == 0 || pid == GetCurrentProcessId()) return std::nullopt;
    const UniqueHandle theirs(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!theirs) return std::nullopt;
    const std::optional<DWORD> their_level = integrity_level(theirs.get());
    const std::optional<DWORD> our_level = integrity_level(GetCurrentProcess());
    if (!their_level || !our_level || *their_level <= *our_level) return std::nullopt;
    return "the foreground window belongs to a process at a higher integrity level (elevated); User "
           "Interface Privilege Isolation keeps this program's input from it";
}

INPUT key_input(std::uint32_t virtual_key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(virtual_key);
    // Programs that read the scan code (games, terminals, some browsers) see the key they expect.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

void Win32WindowApi::send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) {
    const char* call = "send_key_chord";
    if (const std::optional<std::string> reason = input_blocked_reason()) throw SystemError(call, *reason);
    std::vector<INPUT> inputs;
    for (const ModifierKey& m : kModifierKeys) {
        if (modifiers & m.flag) inputs.push_back(key_input(m.virtual_key, false));
    }
    const std::size_t downs = inputs.size() + 1;
    inputs.push_back(key_input(virtual_key, false));
    inputs.push_back(key_input(virtual_key, true));
    for (std::size_t i = downs - 1; i-- > 0;)
        inputs.push_back(key_input(inputs[i].ki.wVk, true));
    // One batch: no other input, the user's included, comes between its events.
    const UINT count = static_cast<UINT>(inputs.size());
    const UINT sent = SendInput(count, inputs.data(), sizeof(INPUT));
    if (sent == count) return;
    const DWORD error = GetLastError();
    // A key that went down and not up would stay held for every program: release what was pressed.
    std::vector<INPUT> release;
    for (UINT i = 0; i < sent && i < downs; ++i) {
        const bool released = sent > count - 1 - i;  // its up event is at count - 1 - i
        if (!released) release.push_back(key_input(inputs[i].ki.wVk, true));
    }
    std::reverse(release.begin(), release.end());
    if (!release.empty()) SendInput(static_cast<UINT>(release.size()), release.data(), sizeof(INPUT));
    if (error != ERROR_SUCCESS) throw_error(call, "SendInput", error);
    throw SystemError(call, "SendInput took " + std::to_string(sent) + " of " + std::to_string(count) +
                                " key events (input blocked)");
}

void Win32WindowApi::set_app_identity(const std::string& identity) {
    const HRESULT hr = SetCurrentProcessExplicitAppUserModelID(to_wide(identity).c_str());
    if (FAILED(hr)) throw_hresult("set_app_identity", "SetCurrentProcessExplicitAppUserModelID", hr);
}

}  // namespace krv::platform::win32

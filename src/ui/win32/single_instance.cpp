// One running Korrivan per state folder, through a named mutex, a named event and a message-only window.
#include "ui/win32/single_instance.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace krv::ui::win32 {

namespace {

constexpr wchar_t kClassName[] = L"Korrivan.Instance";
// A running instance gets ready in well under a second; one that has not after this long is stuck.
constexpr DWORD kReadyPatienceMs = 15'000;

[[noreturn]] void fail(const std::string& what) {
    throw InstanceError(what + " (error " + std::to_string(GetLastError()) + ")");
}

// The folder as the file system names it: its letters' case as stored, no trailing separator.
std::wstring final_path(const std::filesystem::path& folder) {
    const HANDLE handle =
        CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return folder.wstring();
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (n >= path.size()) {
        path.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    CloseHandle(handle);
    if (n == 0 || n >= path.size()) return folder.wstring();
    path.resize(n);
    return path;
}

}  // namespace

std::wstring instance_key(const std::filesystem::path& state_dir) {
    // The file system's own spelling: C:\Data and c:\data\ are one folder.
    const std::wstring path = final_path(state_dir);
    // FNV-1a over the UTF-16 code units: a name for the kernel's objects, not a secret.
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t unit : path) {
        hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
    }
    wchar_t digits[17];
    std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return L"Korrivan-" + std::wstring(digits);
}

SingleInstance::SingleInstance(const std::filesystem::path& state_dir)
    : key_(instance_key(state_dir)), show_request_(RegisterWindowMessageW(L"Korrivan.ShowMainWindow")) {
    // Local\: one instance per folder in each logon session.
    mutex_ = CreateMutexW(nullptr, FALSE, (L"Local\\" + key_).c_str());
    if (mutex_ == nullptr) fail("cannot create the instance mutex");
    ready_ = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\" + key_ + L"-ready").c_str());
    if (ready_ == nullptr) fail("cannot create the instance event");

    // Whoever holds the mutex is the running instance; an instance that ended leaves it abandoned, and
    // taking it over is how a start after a crash goes on.
    DWORD got = WaitForSingleObject(mutex_, 0);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
        become_primary();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyPatienceMs);
    const auto remaining = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<DWORD>(std::max<long long>(left.count(), 0));
    };
    const HANDLE both[] = {ready_, mutex_};
    got = WaitForMultipleObjects(2, both, FALSE, remaining());
    if (got == WAIT_OBJECT_0 && ask_to_show()) {
        role_ = Role::kShown;
        return;
    }
    if (got == WAIT_OBJECT_0) {
        // Ready, yet its window is gone: that instance is ending. Its claim goes with it.
        got = WaitForSingleObject(mutex_, remaining()) == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_OBJECT_0 + 1;
    }
    if (got == WAIT_OBJECT_0 + 1 || got == WAIT_ABANDONED_0 + 1) {
        become_primary();
        return;
    }
    if (got == WAIT_TIMEOUT) {
        throw InstanceError("Korrivan already runs for this state folder but does not answer");
    }
    fail("cannot wait for the running instance");
}

SingleInstance::~SingleInstance() {
    if (window_ != nullptr) DestroyWindow(window_);
    if (ready_ != nullptr) CloseHandle(ready_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

void SingleInstance::become_primary() {
    // A ready mark left by an instance that ended must not send the next start to a window that is gone.
    ResetEvent(ready_);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        fail("cannot register the instance window");
    window_ = CreateWindowExW(0, kClassName, key_.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) fail("cannot create the instance window");
    // Requests are posted, so they wait in the queue until the message loop runs.
    ChangeWindowMessageFilterEx(window_, show_request_, MSGFLT_ALLOW, nullptr);
    SetEvent(ready_);
    role_ = Role::kPrimary;
}

bool SingleInstance::ask_to_show() const {
    const HWND running = FindWindowExW(HWND_MESSAGE, nullptr, kClassName, key_.c_str());
    if (running == nullptr) return false;
    // This start was made by the user; it lends the running instance the right to come to the front.
    DWORD pid = 0;
    GetWindowThreadProcessId(running, &pid);
    if (pid != 0) AllowSetForegroundWindow(pid);
    return PostMessageW(running, show_request_, 0, 0) != FALSE;
}

void SingleInstance::set_on_show(std::function<void()> on_show) {
    on_show_ = std::move(on_show);
    if (show_pending_ && on_show_) {
        show_pending_ = false;
        on_show_();
    }
}

LRESULT CALLBACK SingleInstance::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && msg == self->show_request_) {
        if (self->on_show_) {
            self->on_show_();
        } else {
            self->show_pending_ = true;
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace krv::ui::win32

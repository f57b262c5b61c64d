// Handle conversion, UTF-16 text and the system's reasons for the Win32 backend.
#include "platform/win32/win32_support.h"

#include <sstream>

namespace krv::platform::win32 {

namespace {

// Turns Win32 error codes and HRESULTs into SystemError with the system's own wording, which
// system_text looks up for both kinds. The window checks report a dead handle through the same
// path, as ERROR_INVALID_WINDOW_HANDLE.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address through the cast pointer, so LocalFree
    // must release it. Inserts such as %1 stay as they are, since no arguments are passed.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n > 0 && buffer != nullptr) text.assign(buffer, n);
    if (buffer != nullptr) LocalFree(buffer);
    // System messages usually end in a line break, which would separate the text from the code
    // appended after it.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return text.empty() ? std::string("unknown error") : to_utf8(text);
}

}  // namespace

std::string describe_error(DWORD code) {
    return system_text(code) + " (" + std::to_string(code) + ")";
}

std::string describe_hresult(HRESULT hr) {
    std::ostringstream hex;
    hex << "0x" << std::hex << std::uppercase << static_cast<unsigned long>(hr);
    return system_text(static_cast<DWORD>(hr)) + " (" + hex.str() + ")";
}

void throw_error(const char* call, const char* function, DWORD code) {
    throw SystemError(call, std::string(function) + ": " + describe_error(code));
}

void throw_last_error(const char* call, const char* function) {
    // Read first: building the message could make calls that overwrite the thread's last error.
    const DWORD code = GetLastError();
    // A few functions fail without saying why; the reason is then only that they failed.
    if (code == ERROR_SUCCESS) throw SystemError(call, std::string(function) + " failed");
    throw_error(call, function, code);
}

void throw_hresult(const char* call, const char* function, HRESULT hr) {
    throw SystemError(call, std::string(function) + ": " + describe_hresult(hr));
}

HWND live_window(Hwnd hwnd, const char* call) {
    if (hwnd == kNoWindow) throw SystemError(call, "no window (handle 0)");
    const HWND w = to_hwnd(hwnd);
    // True only at this moment: another thread's window can vanish right after, so callers must
    // still check their own calls.
    if (!IsWindow(w)) throw_error(call, "IsWindow", ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

void ensure_still_there(HWND hwnd, const char* call) {
    if (!IsWindow(hwnd)) throw_error(call, "IsWindow", ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace krv::platform::win32

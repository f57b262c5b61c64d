// What every part of the Win32 backend shares: handle conversion, UTF-16 text and the system's reasons.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_error.h"
#include "platform/types.h"
#include "platform/win32/utf16.h"

namespace krv::platform::win32 {

inline HWND to_hwnd(Hwnd hwnd) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
}

inline Hwnd from_hwnd(HWND hwnd) {
    return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// The system's own text for an error code, with the code: "Invalid window handle. (1400)".
std::string describe_error(DWORD code);
std::string describe_hresult(HRESULT hr);

// SystemError for `call` (the operation of the platform interface) with the failed function and the
// system's reason.
[[noreturn]] void throw_error(const char* call, const char* function, DWORD code);
[[noreturn]] void throw_last_error(const char* call, const char* function);
[[noreturn]] void throw_hresult(const char* call, const char* function, HRESULT hr);

// The window of a handle, or SystemError when the handle is 0 or names no window (any more).
HWND live_window(Hwnd hwnd, const char* call);
// After a call whose answer cannot tell "no" from "no such window": fails if the window has gone.
void ensure_still_there(HWND hwnd, const char* call);

}  // namespace krv::platform::win32

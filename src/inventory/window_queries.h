#pragma once

#include <string>

#include "platform/window_api.h"

namespace krv::inventory {

// Whether the window is a candidate: a visible, not minimised, unowned top-level window with a
// non-blank title and an ordinary class. A failing system call propagates (SystemError).
bool is_safe_window(platform::WindowApi& api, platform::Hwnd hwnd);

// The executable file name of the window's process, or "Unknown" when it cannot be read.
std::string get_process_name(platform::WindowApi& api, platform::Hwnd hwnd);

}  // namespace krv::inventory

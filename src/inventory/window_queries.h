// The window queries: whether a window is a candidate, and the executable name of its process.
#pragma once

#include <optional>
#include <string>

#include "platform/window_api.h"

namespace krv::inventory {

// Whether the window is a candidate: a visible, not minimised, unowned top-level window with a
// non-blank title and an ordinary class. A failing system call propagates (SystemError).
bool is_safe_window(platform::WindowApi& api, platform::Hwnd hwnd);

// The same test over what a listing has already read of the window (WindowApi::snapshot_windows).
bool is_safe_window(const platform::WindowSnapshot& window);

// The executable file name of the window's process, or "Unknown" when it cannot be read.
std::string get_process_name(platform::WindowApi& api, platform::Hwnd hwnd);

// The last component of an executable's path ("\\" or "/" separated), or "Unknown" when there is none to
// read.
std::string process_name_of(const std::optional<std::string>& image_path);

}  // namespace krv::inventory

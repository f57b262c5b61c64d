// The window queries over the platform: the candidate test and the process name.
#include "inventory/window_queries.h"

#include <array>
#include <string_view>

#include "platform/system_error.h"
#include "text/text.h"

namespace krv::inventory {

namespace {

// The shell's own surfaces and input-method helpers: visible, titled and unowned, yet never windows a
// user would want remembered or moved.
constexpr std::array<std::string_view, 8> kExcludedClasses = {
    "Shell_TrayWnd",
    "Progman",
    "WorkerW",
    "Windows.UI.Core.CoreWindow",
    "ApplicationFrameWindow",
    "Xaml_WindowedPopupClass",
    "IME",
    "IMEOverlayWnd",
};

bool is_excluded_class(std::string_view class_name) {
    for (std::string_view excluded : kExcludedClasses) {
        if (class_name == excluded) return true;
    }
    return false;
}

}  // namespace

// The cheap tests come first so that most rejections cost a single query; no guard here, a failing
// call is the caller's to handle.
bool is_safe_window(platform::WindowApi& api, platform::Hwnd hwnd) {
    if (!api.is_window(hwnd)) return false;
    if (!api.is_window_visible(hwnd)) return false;
    if (api.is_iconic(hwnd)) return false;
    if (api.get_parent(hwnd) != platform::kNoWindow) return false;
    if (text::trim(api.get_window_text(hwnd)).empty()) return false;
    if (is_excluded_class(api.get_class_name(hwnd))) return false;
    return !api.is_shell_window(hwnd);
}

// A snapshot only holds windows that existed while it was taken, so is_window is already answered.
bool is_safe_window(const platform::WindowSnapshot& window) {
    return window.visible && !window.iconic && window.parent == platform::kNoWindow &&
           !text::trim(window.title).empty() && !is_excluded_class(window.class_name) && !window.shell;
}

std::string get_process_name(platform::WindowApi& api, platform::Hwnd hwnd) {
    std::optional<std::string> path;
    try {
        path = api.get_process_image_path(api.get_window_process_id(hwnd));
    } catch (const platform::SystemError&) {
        // Typically an elevated process we may not open; such windows are told apart by title alone.
    }
    return process_name_of(path);
}

std::string process_name_of(const std::optional<std::string>& image_path) {
    if (!image_path) return "Unknown";
    const std::size_t separator = image_path->find_last_of("\\/");
    return separator == std::string::npos ? *image_path : image_path->substr(separator + 1);
}

}  // namespace krv::inventory

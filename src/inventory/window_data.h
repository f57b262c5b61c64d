// The one record the whole program passes around: a window, live or remembered.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/types.h"

namespace krv::inventory {

using platform::Hwnd;

// The one record the whole program passes around. Shared, never copied: the inventory's lists, the
// window list's row map and pending placements hold the same objects.
struct WindowData {
    Hwnd hwnd = platform::kNoWindow;  // 0: remembered only, not bound to a live window now
    std::optional<std::string> desktop_id;
    std::string process;
    std::string title;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool is_pinned = false;
    bool keep = true;
    int desktop_num = 0;
};

using WindowDataPtr = std::shared_ptr<WindowData>;

}  // namespace krv::inventory

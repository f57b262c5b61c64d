#include "placement/restore.h"

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "inventory/window_queries.h"
#include "placement/record_desktop.h"

namespace krv::placement {

using inventory::WindowDataPtr;
using platform::Hwnd;

namespace {

constexpr unsigned kMoveFlags =
    platform::swp::kNoSize | platform::swp::kNoZOrder | platform::swp::kNoActivate;
constexpr unsigned kSizeFlags =
    platform::swp::kNoMove | platform::swp::kNoZOrder | platform::swp::kNoActivate;

// An exact title beats a record that leaves the title open; among equals the first in inventory order.
WindowDataPtr find_record(const std::vector<WindowDataPtr>& kept, const std::string& process,
                          const std::string& title) {
    WindowDataPtr any_title;
    for (const WindowDataPtr& record : kept) {
        if (record->process != process) continue;
        if (record->title == title) return record;
        if (!any_title && record->title.empty()) any_title = record;
    }
    return any_title;
}

void restore_one(platform::WindowApi& api, platform::VirtualDesktopService& vds,
                 const inventory::WindowManager& wm, const std::vector<WindowDataPtr>& kept, Hwnd hwnd) {
    // Read live: the record bound to this handle may carry another window's title by now.
    const std::string process = inventory::get_process_name(api, hwnd);
    const std::string title = api.get_window_text(hwnd);
    const WindowDataPtr record = find_record(kept, process, title);
    if (!record) return;

    move_to_record_desktop(vds, wm.desktops, hwnd, *record);

    if (api.is_iconic(hwnd)) api.show_window(hwnd, platform::ShowCommand::kShowNoActivate);
    // Two calls, move first, so that the size is applied where the window has arrived.
    api.set_window_pos(hwnd, record->left, record->top, 0, 0, kMoveFlags);
    api.set_window_pos(hwnd, 0, 0, record->width, record->height, kSizeFlags);

    try {
        const bool is_pinned = vds.is_window_pinned(hwnd);
        if (record->is_pinned && !is_pinned) {
            vds.pin_window(hwnd);
        } else if (!record->is_pinned && is_pinned) {
            vds.unpin_window(hwnd);
        }
    } catch (const std::exception&) {
        // The rectangle is already in place; a desktop service that fails here changes nothing else.
    }
}

}  // namespace

void restore_windows(platform::WindowApi& api, platform::VirtualDesktopService& vds,
                     inventory::WindowManager& wm, bool is_auto) {
    try {
        std::vector<WindowDataPtr> kept;
        std::vector<Hwnd> targets;
        {
            std::lock_guard guard(wm.lock);
            for (const auto& list : wm.desktop_windows.lists()) {
                for (const WindowDataPtr& record : list.windows) {
                    if (record->keep) kept.push_back(record);
                    if (is_auto && record->hwnd != platform::kNoWindow) targets.push_back(record->hwnd);
                }
            }
        }
        if (!is_auto) {
            // Without the current desktop there is nothing to restore on: the restore ends here.
            const std::string current_id = vds.current_desktop().id;
            for (const WindowDataPtr& record : wm.get_windows(current_id)) {
                if (record->hwnd != platform::kNoWindow) targets.push_back(record->hwnd);
            }
        }

        for (Hwnd hwnd : targets) {
            try {
                restore_one(api, vds, wm, kept, hwnd);
            } catch (const std::exception&) {
                // A window that closed or refuses to move does not stop the others.
            }
        }
    } catch (const std::exception&) {
        // Nothing to report: the caller rebuilds the list either way.
    }
}

}  // namespace krv::placement

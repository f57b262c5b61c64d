// New-window placement: a window that opens gets the place its process and title have in the layout file.
#include "placement/new_window.h"

#include <optional>
#include <string>

#include "inventory/window_queries.h"
#include "placement/record_desktop.h"
#include "platform/system_error.h"

namespace krv::placement {

using inventory::WindowDataPtr;

namespace {

constexpr int kPlacementDelayMs = 200;

}  // namespace

std::optional<DelayedStep> apply_settings_to_new_window(platform::WindowApi& api,
                                                        platform::VirtualDesktopService& vds,
                                                        inventory::WindowManager& wm, platform::Hwnd hwnd) {
    try {
        const std::string process = inventory::get_process_name(api, hwnd);
        const std::string title = api.get_window_text(hwnd);
        // One pass in file order: a record that leaves the title open wins over a later exact one.
        WindowDataPtr record = wm.saved_settings().find_for_new_window(process, title);
        if (!record) return std::nullopt;

        // A window pinned already shows on every desktop; moving it to one would unpin it, and placement
        // never unpins. Moving cannot pin a window, so the answer still holds for the pin step.
        std::optional<bool> is_pinned;
        try {
            is_pinned = vds.is_window_pinned(hwnd);
        } catch (const platform::SystemError&) {
        }
        if (!is_pinned.value_or(false)) move_to_record_desktop(vds, wm, hwnd, *record);

        try {
            // Pinning only: a window the user pinned himself stays pinned whatever the file says.
            if (record->is_pinned && is_pinned == false) vds.pin_window(hwnd);
        } catch (const platform::SystemError&) {
        }

        // The new window's own start-up code often places itself once more right after it shows; the
        // delay lets that happen first. The step holds the record it matched and reads the rectangle from it
        // when it runs.
        return DelayedStep{kPlacementDelayMs, [&api, hwnd, record] {
                               try {
                                   api.set_window_pos(hwnd, record->left, record->top, 0, 0,
                                                      platform::swp::kNoSize | platform::swp::kNoZOrder);
                                   api.set_window_pos(hwnd, 0, 0, record->width, record->height,
                                                      platform::swp::kNoMove | platform::swp::kNoZOrder);
                               } catch (const platform::SystemError&) {
                                   // Typically the window closed meanwhile: nothing left to size.
                               }
                           }};
    } catch (const platform::SystemError&) {
        // A window that vanished before it could be matched is simply not placed.
        return std::nullopt;
    }
}

}  // namespace krv::placement

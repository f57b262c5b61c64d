// Position restore: each target window is matched anew against the kept records and put in its place.
#include "placement/restore.h"

#include <string>
#include <utility>
#include <vector>

#include "inventory/record_index.h"
#include "inventory/window_queries.h"
#include "placement/record_desktop.h"
#include "platform/system_error.h"

namespace krv::placement {

using inventory::WindowData;
using platform::Hwnd;

namespace {

constexpr unsigned kMoveFlags =
    platform::swp::kNoSize | platform::swp::kNoZOrder | platform::swp::kNoActivate;
constexpr unsigned kSizeFlags =
    platform::swp::kNoMove | platform::swp::kNoZOrder | platform::swp::kNoActivate;

// The kept records in inventory order, found by process and title.
class KeptRecords {
  public:
    explicit KeptRecords(std::vector<const WindowData*> kept)
        : kept_(std::move(kept)), index_(kept_.size(), KeyOf{&kept_}) {}

    // An exact title beats a record that leaves the title open; among equals the first in inventory order.
    const WindowData* find(const std::string& process, const std::string& title) const {
        if (const auto exact = inventory::first_of(index_.find(process, title))) return kept_[*exact];
        if (const auto any_title = inventory::first_of(index_.find(process, ""))) return kept_[*any_title];
        return nullptr;
    }

  private:
    struct KeyOf {
        const std::vector<const WindowData*>* kept;
        std::pair<std::string_view, std::string_view> operator()(std::uint32_t i) const {
            return {(*kept)[i]->process, (*kept)[i]->title};
        }
    };

    std::vector<const WindowData*> kept_;
    inventory::RecordIndex<KeyOf> index_;
};

void restore_one(platform::WindowApi& api, platform::VirtualDesktopService& vds,
                 const inventory::WindowManager& wm, const KeptRecords& kept, Hwnd hwnd) {
    // Read live: the record bound to this handle may carry another window's title by now.
    const std::string process = inventory::get_process_name(api, hwnd);
    const std::string title = api.get_window_text(hwnd);
    const WindowData* record = kept.find(process, title);
    if (record == nullptr) return;

    move_to_record_desktop(vds, wm, hwnd, *record);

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
    } catch (const platform::SystemError&) {
        // The rectangle is already in place; a desktop service that fails here changes nothing else.
    }
}

}  // namespace

void restore_windows(platform::WindowApi& api, platform::VirtualDesktopService& vds,
                     inventory::WindowManager& wm, bool is_auto) {
    // The records stay in the inventory's lists for the whole restore: nothing here refreshes it, and it
    // runs on the UI thread, which is the only one that changes the inventory.
    std::vector<const WindowData*> kept;
    std::vector<Hwnd> targets;
    for (const auto& list : wm.desktop_windows.lists()) {
        for (const inventory::WindowDataPtr& record : list.windows) {
            if (record->keep) kept.push_back(record.get());
            if (is_auto && record->hwnd != platform::kNoWindow) targets.push_back(record->hwnd);
        }
    }
    if (!is_auto) {
        try {
            const std::string current_id = vds.current_desktop().id;
            for (const inventory::WindowDataPtr& record : wm.get_windows(current_id)) {
                if (record->hwnd != platform::kNoWindow) targets.push_back(record->hwnd);
            }
        } catch (const platform::SystemError&) {
            // Without the current desktop there is nothing to restore on: the restore ends here.
            return;
        }
    }

    const KeptRecords records(std::move(kept));
    for (Hwnd hwnd : targets) {
        try {
            restore_one(api, vds, wm, records, hwnd);
        } catch (const platform::SystemError&) {
            // A window that closed or refuses to move does not stop the others.
        }
    }
}

}  // namespace krv::placement

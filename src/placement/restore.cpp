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

// The kept records in inventory order, found by process and title. The records are read where they stand in
// the inventory's lists: a remembered row of the layout file becomes a record only when a window matches it.
class KeptRecords {
  public:
    struct Place {
        const inventory::RecordList* list;
        std::size_t i;
    };

    explicit KeptRecords(std::vector<Place> kept)
        : kept_(std::move(kept)), index_(kept_.size(), KeyOf{&kept_}) {}

    // An exact title beats a record that leaves the title open; among equals the first in inventory order.
    const WindowData* find(const std::string& process, const std::string& title) const {
        if (const auto exact = inventory::first_of(index_.find(process, title))) return record(*exact);
        if (const auto any_title = inventory::first_of(index_.find(process, ""))) return record(*any_title);
        return nullptr;
    }

  private:
    struct KeyOf {
        const std::vector<Place>* kept;
        std::pair<std::string_view, std::string_view> operator()(std::uint32_t i) const {
            const Place& place = (*kept)[i];
            return {place.list->process(place.i), place.list->title(place.i)};
        }
    };

    const WindowData* record(std::uint32_t i) const {
        const Place& place = kept_[i];
        return (*place.list)[place.i].get();
    }

    std::vector<Place> kept_;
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
    std::vector<KeptRecords::Place> kept;
    std::vector<Hwnd> targets;
    for (const auto& list : wm.desktop_windows.lists()) {
        for (std::size_t i = 0; i < list.windows.size(); ++i) {
            if (list.windows.keep(i)) kept.push_back({&list.windows, i});
            const Hwnd hwnd = list.windows.hwnd(i);
            if (is_auto && hwnd != platform::kNoWindow) targets.push_back(hwnd);
        }
    }
    if (!is_auto) {
        try {
            const std::string current_id = vds.current_desktop().id;
            // The windows of get_windows for the current desktop, in its order (its own, then the pinned ones
            // of the others), read in place: get_windows would make a record of every remembered row.
            const auto add_bound = [&targets](const inventory::RecordList& records, bool pinned_only) {
                for (std::size_t i = 0; i < records.size(); ++i) {
                    const Hwnd hwnd = records.hwnd(i);
                    if (hwnd != platform::kNoWindow && (!pinned_only || records.is_pinned(i)))
                        targets.push_back(hwnd);
                }
            };
            if (const auto* own = wm.desktop_windows.find(current_id)) add_bound(*own, false);
            for (const auto& list : wm.desktop_windows.lists()) {
                if (list.desktop_id != current_id) add_bound(list.windows, true);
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

// Position restore: each target window is matched anew against the kept records and put in its place.
#include "placement/restore.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inventory/record_index.h"
#include "inventory/window_queries.h"
#include "placement/record_desktop.h"
#include "platform/system_error.h"
#include "report/trace.h"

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

// A target that matched a kept record, with what the reads before the moves found.
struct Planned {
    Hwnd hwnd;
    const WindowData* record;
    bool iconic;
    std::size_t depth;                             // its place in the listing, 0 the topmost
    std::optional<platform::WindowDesktop> where;  // absent: read it again, window by window
};

// Matches each target anew against the kept records, from its live process name and title: the record bound
// to a handle may carry another window's title by now. One listing reads every window at once.
std::vector<Planned> match_targets(platform::WindowApi& api, const KeptRecords& kept,
                                   const std::vector<Hwnd>& targets) {
    std::vector<platform::WindowSnapshot> listing;
    try {
        listing = api.snapshot_windows();
    } catch (const platform::SystemError&) {
        // Without the listing no window can be matched.
        return {};
    }
    std::unordered_map<Hwnd, std::size_t> by_handle;
    by_handle.reserve(listing.size());
    for (std::size_t depth = 0; depth < listing.size(); ++depth)
        by_handle.emplace(listing[depth].hwnd, depth);
    std::vector<Planned> planned;
    for (Hwnd hwnd : targets) {
        const auto it = by_handle.find(hwnd);
        if (it == by_handle.end()) continue;  // closed since the refresh
        const platform::WindowSnapshot& window = listing[it->second];
        const WindowData* record = kept.find(inventory::process_name_of(window.image_path), window.title);
        if (record != nullptr) planned.push_back({hwnd, record, window.iconic, it->second, std::nullopt});
    }
    return planned;
}

// The desktop and the minimised state, window by window: these wait for the manager only where something
// is to change. A window that fails to show is dropped from the moves.
void prepare(platform::WindowApi& api, platform::VirtualDesktopService& vds,
             const inventory::WindowManager& wm, std::vector<Planned>& planned) {
    std::vector<Hwnd> handles;
    handles.reserve(planned.size());
    for (const Planned& p : planned)
        handles.push_back(p.hwnd);
    std::vector<std::optional<platform::WindowDesktop>> where;
    try {
        where = vds.window_desktops(handles);
    } catch (const platform::SystemError&) {
        // Each window is asked on its own below.
    }
    where.resize(planned.size());
    std::vector<Planned> ready;
    ready.reserve(planned.size());
    for (std::size_t i = 0; i < planned.size(); ++i) {
        Planned& p = planned[i];
        p.where = where[i];
        if (move_to_record_desktop(vds, wm, p.hwnd, *p.record, p.where ? &p.where->id : nullptr) && p.where) {
            p.where->pinned = false;  // on one desktop now
        }
        if (p.iconic) {
            try {
                api.show_window(p.hwnd, platform::ShowCommand::kShowNoActivate);
            } catch (const platform::SystemError&) {
                continue;
            }
        }
        ready.push_back(p);
    }
    planned = std::move(ready);
}

void put_pinned_state(platform::VirtualDesktopService& vds, const Planned& p) {
    try {
        const bool is_pinned = p.where ? p.where->pinned : vds.is_window_pinned(p.hwnd);
        if (p.record->is_pinned && !is_pinned) {
            vds.pin_window(p.hwnd);
        } else if (!p.record->is_pinned && is_pinned) {
            vds.unpin_window(p.hwnd);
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
    for (const auto& list : wm.desktop_windows().lists()) {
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
            if (const auto* own = wm.desktop_windows().find(current_id)) add_bound(*own, false);
            for (const auto& list : wm.desktop_windows().lists()) {
                if (list.desktop_id != current_id) add_bound(list.windows, true);
            }
        } catch (const platform::SystemError&) {
            // Without the current desktop there is nothing to restore on: the restore ends here.
            return;
        }
    }

    if (targets.empty()) return;
    const KeptRecords records(std::move(kept));
    std::vector<Planned> planned = match_targets(api, records, targets);
    report::trace("restore-matched",
                  std::to_string(planned.size()) + " of " + std::to_string(targets.size()));
    prepare(api, vds, wm, planned);
    report::trace("restore-prepared");

    // Every window's move first, then every size, so that a size is applied where its window has arrived:
    // two batches, each answered by the system once, rather than two waits a window. A window that closed
    // or refuses to move does not stop the others, and is neither sized nor pinned.
    // Both batches go from the bottom of the stacking order up. A window moved away uncovers what lies
    // below it, which is then drawn again; moved topmost first, the windows below are uncovered and drawn
    // again and again while they wait for their own move: 500 overlapping windows took openbox four to
    // eight times as long that way (docs/performance.md). The windows are independent of each other, so
    // only the cost changes, and each window still gets its move before its size.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const Planned& a, const Planned& b) { return a.depth > b.depth; });
    std::vector<platform::WindowPos> moves;
    moves.reserve(planned.size());
    for (const Planned& p : planned)
        moves.push_back({p.hwnd, p.record->left, p.record->top, 0, 0, kMoveFlags});
    const std::vector<bool> moved = api.set_window_positions(moves);
    report::trace("restore-moves-answered");
    std::vector<const Planned*> placed;
    std::vector<platform::WindowPos> sizes;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        if (i >= moved.size() || !moved[i]) continue;
        placed.push_back(&planned[i]);
        sizes.push_back(
            {planned[i].hwnd, 0, 0, planned[i].record->width, planned[i].record->height, kSizeFlags});
    }
    const std::vector<bool> sized = api.set_window_positions(sizes);
    report::trace("restore-sizes-answered");
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (i < sized.size() && sized[i]) put_pinned_state(vds, *placed[i]);
    }
}

}  // namespace krv::placement

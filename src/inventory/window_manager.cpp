// The inventory's merge of remembered records and live windows, and its layout file.
#include "inventory/window_manager.h"

#include <algorithm>
#include <map>

#include "inventory/layout_file.h"
#include "inventory/record_index.h"
#include "inventory/window_queries.h"
#include "platform/state_files.h"
#include "platform/system_error.h"
#include "report/report.h"

namespace krv::inventory {

// ---------------------------------------------------------------------------------------------------
// DesktopWindows

RecordList* DesktopWindows::find(const std::string& desktop_id) {
    const auto it = std::find_if(lists_.begin(), lists_.end(),
                                 [&](const DesktopList& list) { return list.desktop_id == desktop_id; });
    return it == lists_.end() ? nullptr : &it->windows;
}

const RecordList* DesktopWindows::find(const std::string& desktop_id) const {
    return const_cast<DesktopWindows*>(this)->find(desktop_id);
}

RecordList& DesktopWindows::insert(const std::string& desktop_id) {
    if (auto* existing = find(desktop_id)) return *existing;
    lists_.push_back(DesktopList{desktop_id, {}});
    return lists_.back().windows;
}

// ---------------------------------------------------------------------------------------------------
// WindowManager

namespace {

// One enumerated window, as read during a single refresh.
struct LiveEntry {
    Hwnd hwnd = platform::kNoWindow;
    std::optional<std::string> d_id;
    std::string proc;
    std::string title;
    int l = 0;
    int t = 0;
    int w = 0;
    int h = 0;
    bool pinned = false;
    bool used = false;
    int d_num = 0;
};

// The current desktops, both ways round.
struct DesktopIndex {
    std::map<std::string, int> number_of_id;
    std::map<int, std::string> id_of_number;

    explicit DesktopIndex(const std::vector<platform::Desktop>& desktops) {
        for (const auto& desktop : desktops) {
            number_of_id.emplace(desktop.id, desktop.number);
            id_of_number.emplace(desktop.number, desktop.id);
        }
    }

    bool has_id(const std::optional<std::string>& id) const { return id && number_of_id.contains(*id); }
    bool has_id(const std::string& id) const { return number_of_id.contains(id); }

    int number_of(const std::optional<std::string>& id) const {
        if (!id) return 0;
        const auto it = number_of_id.find(*id);
        return it == number_of_id.end() ? 0 : it->second;
    }

    // Desktop ids change when the system recreates its desktops; the position survives, so a
    // record whose id is gone follows its number when that number still exists.
    void remap(std::optional<std::string>& id, int number) const {
        if (has_id(id)) return;
        const auto it = id_of_number.find(number);
        if (it != id_of_number.end()) id = it->second;
    }
};

// Where a window is shown: its own desktop, or for pinned windows and windows without a desktop
// view the desktop the user is looking at. The shown desktop is asked once per pass, not per window.
class DesktopResolver {
  public:
    DesktopResolver(platform::VirtualDesktopService& service, const std::vector<platform::Desktop>& desktops,
                    const DesktopIndex& index)
        : service_(service), desktops_(desktops), index_(index) {}

    std::optional<std::string> resolve(std::optional<std::string> d_id) {
        if (index_.has_id(d_id)) return d_id;
        if (!shown_) {
            try {
                shown_ = service_.current_desktop().id;
            } catch (const platform::SystemError&) {
                shown_ = desktops_.empty() ? std::nullopt : std::optional<std::string>(desktops_.front().id);
            }
        }
        return *shown_ ? *shown_ : d_id;
    }

  private:
    platform::VirtualDesktopService& service_;
    const std::vector<platform::Desktop>& desktops_;
    const DesktopIndex& index_;
    std::optional<std::optional<std::string>> shown_;
};

// The candidate windows, topmost first. The listing and the desktop lookup go out in batches, so a
// backend that talks to a server pays a few round trips per refresh, not several per window. A
// window whose queries fail is left out or, for its desktop, falls back to the defaults; it never
// stops the pass over the others.
std::vector<LiveEntry> read_live_windows(platform::WindowApi& api, platform::VirtualDesktopService& service,
                                         const std::vector<platform::Desktop>& desktops,
                                         const DesktopIndex& index, platform::ProcessId own_pid) {
    std::vector<platform::WindowSnapshot> candidates;
    for (auto& window : api.snapshot_windows()) {
        if (!is_safe_window(window)) continue;
        // Our own main window and dialogs are never part of the inventory.
        if (window.pid && *window.pid == own_pid) continue;
        candidates.push_back(std::move(window));
    }

    std::vector<Hwnd> handles;
    for (const auto& window : candidates)
        handles.push_back(window.hwnd);
    std::vector<std::optional<platform::WindowDesktop>> places;
    try {
        places = service.window_desktops(handles);
    } catch (const platform::SystemError&) {
        // Asked again window by window below.
    }
    places.resize(handles.size());

    DesktopResolver resolver(service, desktops, index);
    std::vector<LiveEntry> live;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& window = candidates[i];
        LiveEntry entry;
        entry.hwnd = window.hwnd;
        if (places[i]) {
            entry.d_id = places[i]->id;
            entry.pinned = places[i]->pinned;
        } else {
            // The batch answers for both or neither; one failing query must not cost the other.
            try {
                entry.d_id = service.window_desktop_id(window.hwnd);
            } catch (const platform::SystemError&) {
            }
            try {
                entry.pinned = service.is_window_pinned(window.hwnd);
            } catch (const platform::SystemError&) {
            }
        }
        entry.d_id = resolver.resolve(entry.d_id);
        entry.proc = process_name_of(window.image_path);
        entry.title = window.title;
        entry.l = window.rect.left;
        entry.t = window.rect.top;
        entry.w = window.rect.width();
        entry.h = window.rect.height();
        entry.d_num = index.number_of(entry.d_id);
        live.push_back(std::move(entry));
    }
    return live;
}

// A remembered record carried over by a refresh. A row of the file stays a row (no record is made) unless
// the refresh binds it to a window or moves it to another desktop.
struct Carried {
    WindowDataPtr record;  // null: the row of saved_settings below
    std::uint32_t row = 0;
    std::uint32_t list = 0;  // where it goes: a position in desktop_windows.lists()
};

std::string_view process_of(const Carried& c, const SavedSettings& saved) {
    return c.record ? std::string_view(c.record->process) : saved.process(c.row);
}

std::string_view title_of(const Carried& c, const SavedSettings& saved) {
    return c.record ? std::string_view(c.record->title) : saved.title(c.row);
}

// The desktop id the carried record names; null for none.
const std::string* desktop_id_of(const Carried& c, const SavedSettings& saved) {
    if (!c.record) return saved.desktop_id(c.row);
    return c.record->desktop_id ? &*c.record->desktop_id : nullptr;
}

// The remembered records already in the inventory come first, so the user's edits win over the layout
// file's copy of the same window; then the file's records whose window the inventory does not remember
// yet, each key once.
std::vector<Carried> carry_remembered(const DesktopWindows& inventory, const SavedSettings& saved) {
    std::vector<Carried> carried;
    std::vector<std::pair<std::string_view, std::string_view>> taken;
    std::size_t held = 0;
    for (const auto& list : inventory.lists())
        held += list.windows.size();
    // A large file's rows are about all the inventory will hold: room for them at once.
    carried.reserve(held + saved.size());
    taken.reserve(held);
    for (const auto& list : inventory.lists()) {
        const RecordList& records = list.windows;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!records.keep(i)) continue;
            taken.emplace_back(records.process(i), records.title(i));
            if (records.is_row(i)) {
                carried.push_back({nullptr, static_cast<std::uint32_t>(records.row(i))});
            } else {
                carried.push_back({records[i]});
            }
        }
    }
    saved.for_each_new_key(taken, [&](std::size_t position) {
        carried.push_back({nullptr, static_cast<std::uint32_t>(position)});
    });
    return carried;
}

// A desktop id that is no longer listed follows its desktop number. A row that this moves becomes a record.
void remap_desktops(std::vector<Carried>& carried, const SavedSettings& saved, const DesktopIndex& index) {
    for (Carried& c : carried) {
        if (c.record) {
            index.remap(c.record->desktop_id, c.record->desktop_num);
            continue;
        }
        const std::string* row_id = saved.desktop_id(c.row);
        if (row_id != nullptr && index.has_id(*row_id)) continue;
        std::optional<std::string> id;
        if (row_id != nullptr) id = *row_id;
        index.remap(id, saved.desktop_num(c.row));
        if (row_id == nullptr ? id.has_value() : id != *row_id) {
            c.record = saved[c.row];
            c.record->desktop_id = std::move(id);
        }
    }
}

// Binds each carried record, in order, to the topmost live window of its process and title that no
// record before it took. A bound record takes the window's handle, desktop and pinned state; an unbound
// one is bound to no window.
void bind_to_live(std::vector<Carried>& carried, std::vector<LiveEntry>& live, const SavedSettings& saved) {
    // Each record looks only at the windows of its process and title, topmost first.
    const auto key_of = [&live](std::uint32_t i) {
        return std::pair<std::string_view, std::string_view>(live[i].proc, live[i].title);
    };
    const RecordIndex live_index(live.size(), key_of);
    for (Carried& c : carried) {
        const std::string_view title = title_of(c, saved);
        // An empty title matches every title only where the user asks for a restore; here it would bind
        // an arbitrary window of the process.
        LiveEntry* match = nullptr;
        if (!title.empty()) {
            for (const std::uint32_t i : live_index.find(process_of(c, saved), title)) {
                if (!live[i].used) {
                    match = &live[i];
                    break;
                }
            }
        }
        if (match != nullptr) {
            if (!c.record) c.record = saved[c.row];
            // The remembered rectangle stays: it is what the user asked to keep.
            c.record->hwnd = match->hwnd;
            c.record->desktop_id = match->d_id;
            c.record->desktop_num = match->d_num;
            c.record->is_pinned = match->pinned;
            match->used = true;
        } else if (c.record) {
            c.record->hwnd = platform::kNoWindow;
        }
    }
}

// Files each carried record under its desktop, in order; one whose desktop is not listed goes under the
// first. Without desktops there is nowhere to file them. `live_count` leaves each list room for every
// live window besides.
void file_carried(std::vector<Carried>& carried, DesktopWindows& inventory, const SavedSettings& saved,
                  std::size_t live_count) {
    auto& lists = inventory.lists();
    if (lists.empty()) return;
    std::vector<std::size_t> counts(lists.size());
    for (Carried& c : carried) {
        c.list = 0;
        if (const std::string* desktop_id = desktop_id_of(c, saved)) {
            for (std::size_t l = 0; l < lists.size(); ++l) {
                if (lists[l].desktop_id == *desktop_id) {
                    c.list = static_cast<std::uint32_t>(l);
                    break;
                }
            }
        }
        ++counts[c.list];
    }
    for (std::size_t l = 0; l < lists.size(); ++l)
        lists[l].windows.reserve(counts[l] + live_count);
    for (Carried& c : carried) {
        RecordList& list = lists[c.list].windows;
        if (c.record) {
            list.push_back(std::move(c.record));
        } else {
            list.push_row(saved, c.row);
        }
    }
}

// The live windows that no remembered record took, each under its desktop, as windows nobody remembers.
void list_unbound(const std::vector<LiveEntry>& live, DesktopWindows& inventory) {
    for (const auto& entry : live) {
        if (entry.used || !entry.d_id) continue;
        auto* list = inventory.find(*entry.d_id);
        if (list == nullptr) continue;
        list->push_back(std::make_shared<WindowData>(WindowData{
            .hwnd = entry.hwnd,
            .desktop_id = entry.d_id,
            .process = entry.proc,
            .title = entry.title,
            .left = entry.l,
            .top = entry.t,
            .width = entry.w,
            .height = entry.h,
            .is_pinned = entry.pinned,
            .keep = false,
            .desktop_num = entry.d_num,
        }));
    }
}

}  // namespace

WindowManager::WindowManager(platform::WindowApi& windows, platform::VirtualDesktopService& service)
    : windows_(windows), service_(service) {}

void WindowManager::refresh() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    try {
        const platform::ProcessId own_pid = windows_.current_process_id();
        desktops_ = service_.list_desktops();
        const DesktopIndex index(desktops_);
        std::vector<Carried> carried = carry_remembered(desktop_windows_, saved_settings_);
        remap_desktops(carried, saved_settings_, index);

        desktop_windows_.clear();
        for (const auto& desktop : desktops_)
            desktop_windows_.insert(desktop.id);

        std::vector<LiveEntry> live = read_live_windows(windows_, service_, desktops_, index, own_pid);
        bind_to_live(carried, live, saved_settings_);
        file_carried(carried, desktop_windows_, saved_settings_, live.size());
        list_unbound(live, desktop_windows_);
    } catch (const platform::SystemError& e) {
        report::report_error("Error refreshing windows", e.what());
    }
}

std::vector<WindowDataPtr> WindowManager::get_windows(const std::string& desktop_id) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<WindowDataPtr> result;
    if (const auto* own = desktop_windows_.find(desktop_id)) {
        own->make_all();
        result.assign(own->begin(), own->end());
    }
    for (const auto& list : desktop_windows_.lists()) {
        if (list.desktop_id == desktop_id) continue;
        for (std::size_t i = 0; i < list.windows.size(); ++i) {
            if (list.windows.is_pinned(i)) result.push_back(list.windows[i]);
        }
    }
    return result;
}

std::optional<platform::Desktop> WindowManager::get_desktop_by_index(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= desktops_.size()) return std::nullopt;
    return desktops_[static_cast<std::size_t>(index)];
}

std::optional<platform::Desktop> WindowManager::find_desktop(const std::string& id) const {
    const auto it = std::find_if(desktops_.begin(), desktops_.end(),
                                 [&](const platform::Desktop& desktop) { return desktop.id == id; });
    if (it == desktops_.end()) return std::nullopt;
    return *it;
}

void WindowManager::load_settings(const std::string& file_name) {
    // The inventory's rows refer to the rows about to be replaced.
    for (const auto& list : desktop_windows_.lists())
        list.windows.make_all();
    saved_settings_.clear();
    try {
        LayoutReader reader([this](const LayoutRecord& row) {
            // Resolved against the desktops listed now; a refresh re-maps by number again.
            const bool listed =
                row.desktop_num >= 1 && static_cast<std::size_t>(row.desktop_num) <= desktops_.size();
            saved_settings_.add(
                row, listed ? &desktops_[static_cast<std::size_t>(row.desktop_num) - 1].id : nullptr);
        });
        // Room for as many rows as the file could hold (a row takes at least 12 bytes) and for all its
        // text, so that nothing is moved while it is read: room never written to is never resident.
        read_layout_pieces(
            file_name,
            [this](std::uint64_t size) {
                saved_settings_.reserve(static_cast<std::size_t>(size / 12 + 1),
                                        static_cast<std::size_t>(size));
            },
            reader);
    } catch (const platform::FileError& e) {
        report::report_error("Error loading settings", e.what());
    } catch (const LayoutError& e) {
        report::report_error("Error loading settings", file_name + ": " + e.what());
    }
}

void WindowManager::save_settings(const std::string& file_name) {
    LayoutWriter writer;
    for (const auto& desktop : desktops_) {
        const auto* list = desktop_windows_.find(desktop.id);
        if (list == nullptr) continue;
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (!list->keep(i)) continue;
            LayoutRecord row = list->layout_record(i);
            row.desktop_num = desktop.number;
            writer.add(row);
        }
    }
    try {
        write_layout(file_name, writer.bytes());
    } catch (const platform::FileError& e) {
        report::report_error("Error saving data", e.what());
        return;
    }
    load_settings(file_name);
}

void WindowManager::clear_windows() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    desktop_windows_.clear();
}

}  // namespace krv::inventory

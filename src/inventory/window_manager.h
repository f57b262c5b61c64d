// The inventory: which windows exist on which virtual desktop, which of them are remembered, and their layout
// file.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inventory/record_list.h"
#include "inventory/saved_settings.h"
#include "inventory/window_data.h"
#include "platform/platform.h"

namespace krv::inventory {

// One desktop's records in the inventory. The layout file's rows that nothing has bound or asked for stay
// rows there (RecordList).
struct DesktopList {
    std::string desktop_id;
    RecordList windows;
};

// Desktop id -> records, iterated in insertion order (after a refresh: desktop order).
class DesktopWindows {
  public:
    std::vector<DesktopList>& lists() { return lists_; }
    const std::vector<DesktopList>& lists() const { return lists_; }
    // The list of this desktop, or nullptr when the id is not a key.
    RecordList* find(const std::string& desktop_id);
    const RecordList* find(const std::string& desktop_id) const;
    // Adds an empty list for a new key; returns the existing list for a known one.
    RecordList& insert(const std::string& desktop_id);
    void clear() { lists_.clear(); }
    bool empty() const { return lists_.empty(); }

  private:
    std::vector<DesktopList> lists_;
};

// The inventory. Used on the UI thread only.
class WindowManager {
  public:
    WindowManager(platform::WindowApi& windows, platform::VirtualDesktopService& service);

    // The desktops of the last listing, in system order.
    const std::vector<platform::Desktop>& desktops() const { return desktops_; }
    // Desktop id -> that desktop's records, in desktop order after a refresh.
    const DesktopWindows& desktop_windows() const { return desktop_windows_; }
    // The layout file's records as last read.
    const SavedSettings& saved_settings() const { return saved_settings_; }
    // Held over a refresh, get_windows and clear_windows. Only the UI thread takes it, so it is never
    // contended; it is re-entrant because those may call each other.
    std::recursive_mutex& lock() const { return lock_; }

    // The desktops as start-up lists them, before the first layout file is read against them.
    void set_desktops(std::vector<platform::Desktop> listed) { desktops_ = std::move(listed); }

    // Rebuilds the inventory from the remembered records, the layout file's records and the live
    // windows. A failure is reported as "Error refreshing windows: <reason>", never thrown.
    void refresh();
    // That desktop's records, then the pinned records of every other desktop (shared, not copied). Rows of
    // the file among them are made into their records here, for good.
    std::vector<WindowDataPtr> get_windows(const std::string& desktop_id);
    // The descriptor at this 0-based position of `desktops`, if there is one.
    std::optional<platform::Desktop> get_desktop_by_index(int index) const;
    // The descriptor in `desktops` with this id, if there is one.
    std::optional<platform::Desktop> find_desktop(const std::string& id) const;

    // Replaces saved_settings by the records of the named layout file, desktop numbers resolved against
    // `desktops`. A missing file leaves it empty without a word; a file that cannot be read or decoded is
    // reported as "Error loading settings: <reason>" and the rows read before the fault are kept. The
    // inventory's rows of the old file become records first, so the inventory is as it was.
    void load_settings(const std::string& file_name);
    // Writes the kept records to the named layout file, desktop by desktop in the order of `desktops`
    // (each row with the number of the desktop whose list holds it), then reads the file back with
    // load_settings. A failure is reported as "Error saving data: <reason>"; the file and saved_settings
    // are then as they were.
    void save_settings(const std::string& file_name);
    // Forgets every record of desktop_windows, for a new screen size: nothing of the old layout is carried.
    void clear_windows();

  private:
    friend struct WindowManagerTestAccess;  // tests build the inventory they start from (tests/support)

    platform::WindowApi& windows_;
    platform::VirtualDesktopService& service_;
    std::vector<platform::Desktop> desktops_;
    DesktopWindows desktop_windows_;
    SavedSettings saved_settings_;
    mutable std::recursive_mutex lock_;
};

}  // namespace krv::inventory

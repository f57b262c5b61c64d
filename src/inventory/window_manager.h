#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktops/desktops.h"
#include "inventory/window_data.h"
#include "platform/platform.h"

namespace krv::inventory {

// One desktop's records in the inventory.
struct DesktopList {
    std::string desktop_id;
    std::vector<WindowDataPtr> windows;
};

// Desktop id -> records, iterated in insertion order (after a refresh: desktop order).
class DesktopWindows {
  public:
    std::vector<DesktopList>& lists() { return lists_; }
    const std::vector<DesktopList>& lists() const { return lists_; }
    // The list of this desktop, or nullptr when the id is not a key.
    std::vector<WindowDataPtr>* find(const std::string& desktop_id);
    const std::vector<WindowDataPtr>* find(const std::string& desktop_id) const;
    bool contains(const std::string& desktop_id) const { return find(desktop_id) != nullptr; }
    // Adds an empty list for a new key; returns the existing list for a known one.
    std::vector<WindowDataPtr>& insert(const std::string& desktop_id);
    void clear() { lists_.clear(); }
    bool empty() const { return lists_.empty(); }

  private:
    std::vector<DesktopList> lists_;
};

// The inventory: which windows exist on which desktop, and which of them are remembered.
// Used on the UI thread only.
class WindowManager {
  public:
    WindowManager(platform::WindowApi& windows, platform::VirtualDesktopService& service);

    std::vector<desktops::Desktop> desktops;
    DesktopWindows desktop_windows;
    std::vector<WindowDataPtr> saved_settings;
    std::recursive_mutex lock;

    // Rebuilds the inventory from the remembered records, the layout file's records and the live
    // windows. Failures are written to standard output, never thrown.
    void refresh();
    // That desktop's records, then the pinned records of every other desktop (shared, not copied).
    std::vector<WindowDataPtr> get_windows(const std::string& desktop_id);
    std::optional<desktops::Desktop> get_desktop_by_index(int index) const;
    // Replaces saved_settings by the records of the named layout file.
    void load_settings(const std::string& file_name);

  private:
    platform::WindowApi& windows_;
    platform::VirtualDesktopService& service_;
};

}  // namespace krv::inventory

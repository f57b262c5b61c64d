// The registration pass that makes the registered hotkeys match the table, run on the tray thread.
#pragma once

#include "hotkeys/hotkey_table.h"
#include "platform/tray_host.h"

namespace krv::hotkeys {

// `_update_hotkeys_impl`. Lives on the tray thread: RegisterHotKey binds a hotkey to a window of the
// calling thread, and only that thread may unregister it.
class HotkeyRegistrar {
  public:
    // Nothing without a tray window. Otherwise unregisters identifiers 1 to 100 and every higher one
    // an earlier pass registered, so no hotkey outlives a pass whatever the table's length; then
    // registers the entry at position p under identifier p + 1, in table order. Entries that are
    // never registered keep their identifier; every single failure is ignored (another program may
    // hold the combination).
    void update_hotkeys(platform::TrayHost& tray, platform::Hwnd tray_hwnd, const HotkeyTable& table);

  private:
    static constexpr int kAlwaysCleared = 100;
    int highest_registered_ = 0;  // the highest identifier the last pass tried to register
};

}  // namespace krv::hotkeys

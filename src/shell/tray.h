// The tray thread: its body, which owns the tray window and the icon, and the icon's clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "hotkeys/hotkey_table.h"
#include "platform/platform.h"
#include "shell/scheduler.h"

namespace krv::shell {

// "KRV_Tray_" followed by the process id in decimal: two running copies register different classes.
std::string tray_class_name(platform::ProcessId pid);

// What the tray thread body needs.
struct TraySetup {
    std::string class_name;
    std::string window_name;  // "KRVTray"
    std::string icon_path;
    std::string tip;                 // "Korrivan"
    std::uint32_t callback_msg = 0;  // WM_TRAYICON
    platform::WindowProc wnd_proc;
    std::function<void(platform::Hwnd)> on_window_created;     // sets tray_hwnd
    std::function<void(platform::IconHandle)> on_icon_loaded;  // sets hicon
    std::function<void()> register_hotkeys;                    // posts the registration request
};

// The tray thread body: creates the tray window, loads the icon, requests the hotkey registration,
// adds the notification icon and runs the message loop. A SystemError in any step ends it quietly.
// Returns when the loop ends.
void run_tray_thread(platform::TrayHost& tray, const TraySetup& setup);

// What the notification icon's clicks do on the UI thread.
struct TrayActions {
    std::function<void()> restore_auto;  // left button up
    std::function<void()> show_window;   // right button up
};

// The icon branch of the tray window procedure: a left or right button release schedules its action on
// the UI thread after 0 ms; any other mouse message does nothing.
void handle_tray_icon_message(std::int64_t lp, UiScheduler& ui, const TrayActions& actions);

// The hotkey branch of the tray window procedure, on the tray thread. The identifier `wp` is looked up
// in the table under its guard at once, and the entry's process text, title text, desktop number and
// send key are copied then: a change of the table before the UI thread gets to the work changes
// nothing of it. `activate` is scheduled on the UI thread after 0 ms with those values. An identifier
// that names no entry (0, negative, past the end, an entry that is never registered) does nothing.
void handle_hotkey_message(std::uint64_t wp, const hotkeys::HotkeyTable& table, UiScheduler& ui,
                           const std::function<void(const hotkeys::ActivationRequest&)>& activate);

}  // namespace krv::shell

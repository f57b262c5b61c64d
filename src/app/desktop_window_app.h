// The application object: owns the inventory, the main window, the list, the monitor and the tray
// handles, and wires the modules that do the work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/hotkey_dialog_controller.h"
#include "app/window_list_controller.h"
#include "hotkeys/activation.h"
#include "hotkeys/hotkey_file.h"
#include "hotkeys/hotkey_table.h"
#include "hotkeys/registration.h"
#include "inventory/window_manager.h"
#include "platform/platform.h"
#include "shell/monitor.h"
#include "shell/scheduler.h"
#include "view/main_window_view.h"
#include "view/toolkit.h"

namespace krv::app {

using platform::Hwnd;

// What the application needs from the process around it. The defaults start detached threads, pause
// the calling thread and end the process; tests replace them to watch the threads' bodies, the pauses
// and the exit without losing the process or the time.
struct ProcessHooks {
    // Starts a background thread that nobody waits for.
    std::function<void(std::function<void()>)> start_thread;
    // Ends the process with this status; never returns in the program.
    std::function<void(int)> exit_process;
    // The key-sender threads of hotkey activations and the pauses around a desktop switch and a key.
    hotkeys::ActivationHooks activation = hotkeys::default_activation_hooks();
};

ProcessHooks default_process_hooks();

// The one application object. Each operation is a short call into the module that owns the work: the
// list's and the dialogs' controllers, the inventory, placement, the monitor and the tray thread (shell).
// It knows no toolkit: the main window, its list and the dialogs are views that a toolkit draws.
class DesktopWindowApp {
  public:
    static constexpr std::uint32_t WM_TRAYICON = platform::msg::kUser + 20;
    static constexpr std::uint32_t WM_HOTKEY = platform::msg::kHotkey;
    static constexpr std::uint32_t WM_UPDATE_HOTKEYS = platform::msg::kUser + 21;

    DesktopWindowApp(view::MainWindowView& root, view::Toolkit& toolkit, platform::Platform platform,
                     shell::UiScheduler& scheduler, ProcessHooks hooks = default_process_hooks());
    ~DesktopWindowApp();
    DesktopWindowApp(const DesktopWindowApp&) = delete;
    DesktopWindowApp& operator=(const DesktopWindowApp&) = delete;

    void run();
    void quit_app();

    void load_hotkeys();
    void save_hotkeys();
    void register_hotkeys();
    void open_hotkey_settings();
    // The dialog's changes of the table: each writes the file, asks for a registration pass and
    // refreshes the list of every open dialog, so that each row shows the entry it would delete.
    void add_or_replace_hotkey(const hotkeys::HotkeyTarget& target);
    void delete_hotkey(std::size_t position);
    void activate_target_app(const std::string& target_proc, const std::string& target_title,
                             std::int64_t target_d_num = 0, const std::string& send_key = "None");

    void hide_window();
    void show_window();
    void try_pin();
    void update_res_label(int w, int h);

    void refresh_data();
    void update_tree_view();
    void on_desktop_change();
    void sort_tree(std::string_view col, bool rev);

    void on_click(view::Point pos);
    void toggle_keep(view::RowId row);
    void on_double_click(view::Point pos);
    void save_edit();

    void restore_positions(bool is_auto = false);
    void save_data();

    void poll_for_new_windows();
    void handle_display_change();
    void apply_settings_to_new_window(Hwnd hwnd);

    void setup_tray();
    void tray_wnd_proc(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp);

    // For tests: the monitor (they run its passes by hand), the inventory, the list's controller and row
    // map, the hotkey table and the tray handles as the tray thread set them.
    shell::BackgroundMonitor& monitor() { return *monitor_; }
    inventory::WindowManager& window_manager() { return wm; }
    WindowListController& list() { return *list_; }
    const ViewMap& view_map() const { return list_->row_records(); }
    const hotkeys::HotkeyTable& hotkey_table() const { return hotkey_targets; }
    // The hotkey dialogs open now, in the order they were opened.
    std::vector<HotkeyDialogController*> hotkey_dialogs() const;
    Hwnd tray_window() const { return tray_hwnd.load(); }
    platform::IconHandle tray_icon() const { return hicon.load(); }

  private:
    void _update_hotkeys_impl();
    void refresh_hotkey_dialogs();
    void drop_closed_dialogs();

    view::MainWindowView& root;
    view::Toolkit& toolkit_;
    platform::Platform platform_;
    shell::UiScheduler& scheduler_;
    ProcessHooks hooks_;
    inventory::WindowManager wm;
    std::unique_ptr<WindowListController> list_;
    std::unique_ptr<shell::BackgroundMonitor> monitor_;
    bool is_restoring = false;
    // Changed on the UI thread, read by the tray thread; the table holds its own guard.
    hotkeys::HotkeyTable hotkey_targets;
    // "hotkeys.json" of the working directory; remembers a file it could not read, so as to keep it.
    hotkeys::HotkeyFile hotkey_file_;
    // Why the last save failed, for the dialogs to show; empty once a save succeeds.
    std::string hotkey_save_problem_;
    // Tray thread only: what its registration passes registered.
    hotkeys::HotkeyRegistrar hotkey_registrar_;
    // Every dialog opened and not yet dropped after its closing; each refreshes its list after any
    // change made in any of them.
    std::vector<std::unique_ptr<HotkeyDialogController>> hotkey_dialogs_;
    // Written once by the tray thread, read by the UI thread.
    std::atomic<Hwnd> tray_hwnd{platform::kNoWindow};  // kNoWindow: no value yet
    std::atomic<platform::IconHandle> hicon{0};        // 0: no value yet
};

}  // namespace krv::app

// The application object: owns the inventory, the main window, the list, the monitor and the tray
// handles, and wires the modules that do the work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <QPoint>

#include "inventory/window_manager.h"
#include "platform/platform.h"
#include "shell/monitor.h"
#include "shell/scheduler.h"
#include "ui/main_window.h"
#include "ui/window_list_controller.h"

namespace krv::app {

using platform::Hwnd;
using ui::RowId;

// What the application needs from the process around it. The defaults start detached threads and end
// the process; tests replace them to watch the threads' bodies and the exit without losing the process.
struct ProcessHooks {
    // Starts a background thread that nobody waits for.
    std::function<void(std::function<void()>)> start_thread;
    // Ends the process with this status; never returns in the program.
    std::function<void(int)> exit_process;
};

ProcessHooks default_process_hooks();

// The one application object. Each operation is a short call into the module that owns the work: the
// list's controller (ui), the inventory, placement, the monitor and the tray thread (shell).
class DesktopWindowApp {
  public:
    static constexpr std::uint32_t WM_TRAYICON = platform::msg::kUser + 20;
    static constexpr std::uint32_t WM_HOTKEY = platform::msg::kHotkey;
    static constexpr std::uint32_t WM_UPDATE_HOTKEYS = platform::msg::kUser + 21;

    DesktopWindowApp(ui::MainWindow& root, platform::Platform platform, shell::UiScheduler& scheduler,
                     ProcessHooks hooks = default_process_hooks());
    ~DesktopWindowApp();
    DesktopWindowApp(const DesktopWindowApp&) = delete;
    DesktopWindowApp& operator=(const DesktopWindowApp&) = delete;

    void run();
    void quit_app();

    void load_hotkeys();
    void register_hotkeys();
    void open_hotkey_settings();

    void hide_window();
    void show_window();
    void try_pin();
    void update_res_label(int w, int h);

    void refresh_data();
    void update_tree_view();
    void on_desktop_change();
    view::RowValues get_tree_values(const inventory::WindowData& wd) const;
    void update_tree_item(RowId row, const inventory::WindowData& wd);
    void sort_tree(std::string_view col, bool rev);

    void on_click(QPoint pos);
    void toggle_keep(RowId row);
    void toggle_pin(RowId row);
    void on_double_click(QPoint pos);
    void save_edit();

    void restore_positions(bool is_auto = false);
    void save_data();

    void poll_for_new_windows();
    void handle_display_change();
    void apply_settings_to_new_window(Hwnd hwnd);

    void setup_tray();
    void tray_wnd_proc(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp);

    // For tests: the monitor (they run its passes by hand), the inventory, the list's row map and the
    // tray handles as the tray thread set them.
    shell::BackgroundMonitor& monitor() { return *monitor_; }
    inventory::WindowManager& window_manager() { return wm; }
    const ui::ViewMap& view_map() const { return list_->row_records(); }
    Hwnd tray_window() const { return tray_hwnd.load(); }
    platform::IconHandle tray_icon() const { return hicon.load(); }

  private:
    void _update_hotkeys_impl();

    ui::MainWindow& root;
    platform::Platform platform_;
    shell::UiScheduler& scheduler_;
    ProcessHooks hooks_;
    inventory::WindowManager wm;
    std::unique_ptr<ui::WindowListController> list_;
    std::unique_ptr<shell::BackgroundMonitor> monitor_;
    bool is_restoring = false;
    // Written once by the tray thread, read by the UI thread.
    std::atomic<Hwnd> tray_hwnd{platform::kNoWindow};  // kNoWindow: no value yet
    std::atomic<platform::IconHandle> hicon{0};        // 0: no value yet
};

}  // namespace krv::app

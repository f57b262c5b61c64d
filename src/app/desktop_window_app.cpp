// The application object: start-up, the operations the UI, the tray thread and the monitor call, quitting.
#include "app/desktop_window_app.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "app/resource_path.h"
#include "inventory/layout_file.h"
#include "placement/new_window.h"
#include "placement/restore.h"
#include "platform/system_error.h"
#include "report/report.h"
#include "report/trace.h"
#include "shell/tray.h"
#include "view/frame.h"

namespace krv::app {

namespace {

constexpr const char* kIconFile = "icon/KRV.ico";

}  // namespace

ProcessHooks default_process_hooks() {
    return {
        [](std::function<void()> body) { std::thread(std::move(body)).detach(); },
        [](int status) {
            // The background threads are neither stopped nor joined: ending the process at once keeps
            // them from running into objects that an orderly exit would destroy under them. A key-sender
            // thread still pausing before its keys uses only the platform's window calls, which the
            // entry owns and never destroys before this.
            std::cout.flush();
            std::fflush(stdout);
            std::_Exit(status);
        },
        hotkeys::default_activation_hooks(),
    };
}

DesktopWindowApp::DesktopWindowApp(view::MainWindowView& root_window, view::Toolkit& toolkit,
                                   platform::Platform platform, shell::UiScheduler& scheduler,
                                   ProcessHooks hooks)
    : root(root_window),
      toolkit_(toolkit),
      platform_(platform),
      scheduler_(scheduler),
      hooks_(std::move(hooks)),
      wm(platform.windows, platform.desktops) {
    // The order matters: the layout file needs the desktop list, the restore needs the widgets, and
    // the monitor starts last, once the seen set holds every window open now.
    root.set_frame(resource_path(kIconFile));
    load_hotkeys();
    root.build_contents();
    list_ = std::make_unique<WindowListController>(root, wm, platform_.desktops, [this] { save_data(); });
    root.list().set_events(view::WindowListEvents{
        [this](view::Point pos) { on_click(pos); },
        [this](view::Point pos) { on_double_click(pos); },
        [this](int position) {
            const auto [col, rev] = list_->heading_action(position);
            sort_tree(col, rev);
        },
        [this] { save_edit(); },
        [this] { list_->close_editor(); },
        [this] { list_->rows(); },
    });
    // Closing only hides: the window stays hidden until the tray icon shows it.
    root.set_events(view::MainWindowEvents{
        [this] { hide_window(); },
        [this] { refresh_data(); },
        [this] { restore_positions(false); },
        [this] { quit_app(); },
        [this] { open_hotkey_settings(); },
        [this](int) { on_desktop_change(); },
    });

    const platform::Size size = platform_.windows.virtual_screen_size();
    // Without a desktop list the layout file is read without desktop ids.
    try {
        wm.set_desktops(platform_.desktops.list_desktops());
    } catch (const platform::SystemError&) {
        wm.set_desktops({});
    }
    wm.load_settings(inventory::layout_file_name(size));
    report::trace("layout-loaded");
    update_res_label(size.width, size.height);
    restore_positions(true);
    hide_window();
    monitor_ = std::make_unique<shell::BackgroundMonitor>(
        platform_.windows, platform_.desktops, scheduler_,
        shell::MonitorActions{
            [this] { handle_display_change(); },
            [this] { refresh_data(); },
            [this](Hwnd hwnd) { apply_settings_to_new_window(hwnd); },
        });
    monitor_->seed();
    hooks_.start_thread([this] { poll_for_new_windows(); });
    report::trace("app-ready");
}

DesktopWindowApp::~DesktopWindowApp() = default;

void DesktopWindowApp::run() {
    hooks_.start_thread([this] { setup_tray(); });
    toolkit_.run_event_loop();
}

void DesktopWindowApp::quit_app() {
    monitor_->stop();
    const Hwnd tray_window = tray_hwnd.load();
    if (hicon.load() != 0 && tray_window != platform::kNoWindow) {
        try {
            platform_.tray.delete_notify_icon(tray_window, 0);
        } catch (const platform::SystemError&) {
        }
    }
    if (tray_window != platform::kNoWindow) {
        // Only the tray thread may destroy its window; from here this fails and the window ends with
        // the process.
        try {
            platform_.tray.destroy_window(tray_window);
        } catch (const platform::SystemError&) {
        }
    }
    list_->close_editor();
    toolkit_.close_all_windows();
    hooks_.exit_process(0);
}

void DesktopWindowApp::load_hotkeys() {
    // No registration here: the tray window that owns the hotkeys does not exist yet.
    hotkey_file_.load(hotkey_targets);
}

void DesktopWindowApp::save_hotkeys() {
    // A failed write is reported by the file and shown in every dialog (each change refreshes them all);
    // the registered hotkeys follow the table in memory in any case.
    hotkey_save_problem_ = hotkey_file_.save(hotkey_targets.entries()).value_or("");
    register_hotkeys();
}

void DesktopWindowApp::register_hotkeys() {
    const Hwnd tray_window = tray_hwnd.load();
    if (tray_window == platform::kNoWindow) {
        return;
    }
    try {
        platform_.tray.post_message(tray_window, WM_UPDATE_HOTKEYS, 0, 0);
    } catch (const platform::SystemError&) {
        // The tray thread has ended: nobody is left to register.
    }
}

void DesktopWindowApp::_update_hotkeys_impl() {
    hotkey_registrar_.update_hotkeys(platform_.tray, tray_hwnd.load(), hotkey_targets);
}

void DesktopWindowApp::open_hotkey_settings() {
    drop_closed_dialogs();
    view::HotkeyPrefill prefill;
    if (const inventory::WindowDataPtr wd = list_->first_selected_record()) {
        prefill = {wd->process, wd->title};
    }
    // Centred on the main window as the toolkit reports it, each half rounded down: a main window
    // narrower or lower than the dialog puts it at negative offsets, left of or above its edge.
    const platform::Rect main = root.placement();
    const view::Origin offset =
        view::centred_origin({main.width(), main.height()}, {hotkeys::DIALOG_WIDTH, hotkeys::DIALOG_HEIGHT});
    auto& dialog = hotkey_dialogs_.emplace_back(std::make_unique<HotkeyDialogController>(
        toolkit_.make_hotkey_dialog(main.left + offset.x, main.top + offset.y, prefill),
        HotkeyDialogHost{
            hotkey_targets,
            hotkey_save_problem_,
            platform_.windows,
            [this](const hotkeys::HotkeyTarget& target) { add_or_replace_hotkey(target); },
            [this](std::size_t position) { delete_hotkey(position); },
        }));
    dialog->view().show();
}

std::vector<HotkeyDialogController*> DesktopWindowApp::hotkey_dialogs() const {
    std::vector<HotkeyDialogController*> open;
    for (const auto& dialog : hotkey_dialogs_) {
        if (dialog->is_open()) open.push_back(dialog.get());
    }
    return open;
}

void DesktopWindowApp::drop_closed_dialogs() {
    // Never from a dialog's own handler: a closed dialog is dropped when the next one opens.
    std::erase_if(hotkey_dialogs_, [](const auto& dialog) { return !dialog->is_open(); });
}

void DesktopWindowApp::add_or_replace_hotkey(const hotkeys::HotkeyTarget& target) {
    hotkey_targets.add_or_replace(target);
    save_hotkeys();
    refresh_hotkey_dialogs();
}

void DesktopWindowApp::delete_hotkey(std::size_t position) {
    if (!hotkey_targets.remove(position)) return;
    save_hotkeys();
    refresh_hotkey_dialogs();
}

void DesktopWindowApp::refresh_hotkey_dialogs() {
    for (HotkeyDialogController* dialog : hotkey_dialogs()) {
        dialog->refresh_list();
    }
}

void DesktopWindowApp::activate_target_app(const std::string& target_proc, const std::string& target_title,
                                           std::int64_t target_d_num, const std::string& send_key) {
    // The key-sender thread this may start gets the platform's window calls and its own copies of the
    // key and the pause, nothing of this object: it may outlive it.
    hotkeys::activate_target_app(platform_, wm.desktops(), target_proc, target_title, target_d_num, send_key,
                                 hooks_.activation);
}

void DesktopWindowApp::hide_window() {
    root.hide();
}

void DesktopWindowApp::show_window() {
    report::trace("show-start");
    refresh_data();
    report::trace("show-refreshed");
    std::optional<platform::Size> screen;
    try {
        screen = platform_.windows.primary_screen_size();
    } catch (const platform::SystemError&) {
        // Without the screen's size the window is shown where it was.
    }
    if (screen) {
        const view::Origin origin = view::centred_origin(*screen, root.contents_size());
        root.move_frame(origin.x, origin.y);
    }
    root.show_in_front();
    report::trace("show-requested");
    scheduler_.schedule(100, [this] { try_pin(); });
}

void DesktopWindowApp::try_pin() {
    Hwnd hwnd = root.native_window();
    // GetParent reports a failure as "no parent": the window itself is pinned then.
    try {
        const Hwnd parent = platform_.windows.get_parent(hwnd);
        if (parent != platform::kNoWindow) hwnd = parent;
    } catch (const platform::SystemError&) {
    }
    try {
        platform_.desktops.pin_window(hwnd);
    } catch (const platform::SystemError&) {
        // The window stays on the desktop where it was shown.
    }
}

void DesktopWindowApp::update_res_label(int w, int h) {
    root.set_res_label(view::resolution_label({w, h}));
}

void DesktopWindowApp::refresh_data() {
    list_->refresh_data();
}

void DesktopWindowApp::update_tree_view() {
    list_->update_tree_view();
}

void DesktopWindowApp::on_desktop_change() {
    list_->on_desktop_change();
}

void DesktopWindowApp::sort_tree(std::string_view col, bool rev) {
    list_->sort_tree(col, rev);
}

void DesktopWindowApp::on_click(view::Point pos) {
    list_->on_click(pos);
}

void DesktopWindowApp::toggle_keep(view::RowId row) {
    list_->toggle_keep(row);
}

void DesktopWindowApp::on_double_click(view::Point pos) {
    list_->on_double_click(pos);
}

void DesktopWindowApp::save_edit() {
    list_->save_edit();
}

void DesktopWindowApp::restore_positions(bool is_auto) {
    // Restores never nest: a restore that some step of this one would start is dropped.
    if (is_restoring) {
        return;
    }
    struct Restoring {
        bool& flag;
        explicit Restoring(bool& f) : flag(f) { flag = true; }
        ~Restoring() { flag = false; }
    } restoring(is_restoring);
    report::trace("restore-start");
    if (is_auto) {
        // refresh_data, less the list's rebuild: the restore rebuilds it at its end.
        list_->refresh_selector();
    }
    report::trace("restore-inventory-read");
    placement::restore_windows(platform_.windows, platform_.desktops, wm, is_auto);
    report::trace("restore-moved");
    update_tree_view();
    report::trace("restore-end");
}

void DesktopWindowApp::save_data() {
    try {
        wm.save_settings(inventory::layout_file_name(platform_.windows.virtual_screen_size()));
    } catch (const platform::SystemError& e) {
        // Without the screen's size there is no file to write.
        report::report_error("Error saving data", e.what());
    }
}

void DesktopWindowApp::poll_for_new_windows() {
    monitor_->run();
}

void DesktopWindowApp::handle_display_change() {
    const platform::Size size = platform_.windows.virtual_screen_size();
    wm.clear_windows();
    wm.load_settings(inventory::layout_file_name(size));
    update_res_label(size.width, size.height);
    restore_positions(true);
}

void DesktopWindowApp::apply_settings_to_new_window(Hwnd hwnd) {
    if (auto step =
            placement::apply_settings_to_new_window(platform_.windows, platform_.desktops, wm, hwnd)) {
        scheduler_.schedule(step->delay_ms, std::move(step->run));
    }
}

void DesktopWindowApp::setup_tray() {
    shell::TraySetup setup;
    setup.window_name = "KRVTray";
    setup.tip = "Korrivan";
    setup.callback_msg = WM_TRAYICON;
    setup.wnd_proc = [this](Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
        tray_wnd_proc(hwnd, msg, wp, lp);
    };
    setup.on_window_created = [this](Hwnd hwnd) { tray_hwnd = hwnd; };
    setup.on_icon_loaded = [this](platform::IconHandle icon) { hicon = icon; };
    setup.register_hotkeys = [this] { register_hotkeys(); };
    try {
        setup.class_name = shell::tray_class_name(platform_.windows.current_process_id());
    } catch (const platform::SystemError&) {
        return;  // no tray window without its class name: the program runs on without icon and hotkeys
    }
    setup.icon_path = resource_path(kIconFile);
    shell::run_tray_thread(platform_.tray, setup);
}

void DesktopWindowApp::tray_wnd_proc(Hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
    if (msg == WM_TRAYICON) {
        shell::handle_tray_icon_message(lp, scheduler_,
                                        shell::TrayActions{
                                            [this] { restore_positions(true); },
                                            [this] { show_window(); },
                                        });
    } else if (msg == WM_HOTKEY) {
        shell::handle_hotkey_message(wp, hotkey_targets, scheduler_,
                                     [this](const hotkeys::ActivationRequest& r) {
                                         activate_target_app(r.proc, r.title, r.d_num, r.send_key);
                                     });
    } else if (msg == WM_UPDATE_HOTKEYS) {
        _update_hotkeys_impl();
    }
}

}  // namespace krv::app

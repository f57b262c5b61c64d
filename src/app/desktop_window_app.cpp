#include "app/desktop_window_app.h"

#include <QApplication>
#include <QLayout>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/resource_path.h"
#include "inventory/layout_file.h"
#include "inventory/report.h"
#include "placement/new_window.h"
#include "placement/restore.h"
#include "shell/tray.h"
#include "text/text.h"

namespace krv::app {

namespace {

constexpr const char* kIconFile = "icon/KRV.ico";

// Division rounded towards minus infinity: a window wider than the screen gets a negative x.
int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The record field behind an editable geometry cell.
int inventory::WindowData::*geometry_field(int position) {
    switch (position) {
        case 5:
            return &inventory::WindowData::left;
        case 6:
            return &inventory::WindowData::top;
        case 7:
            return &inventory::WindowData::width;
        case 8:
            return &inventory::WindowData::height;
        default:
            return nullptr;
    }
}

}  // namespace

ProcessHooks default_process_hooks() {
    return {
        [](std::function<void()> body) { std::thread(std::move(body)).detach(); },
        [](int status) {
            // The background threads are neither stopped nor joined: ending the process at once keeps
            // them from running into objects that an orderly exit would destroy under them.
            std::cout.flush();
            std::fflush(stdout);
            std::_Exit(status);
        },
    };
}

DesktopWindowApp::DesktopWindowApp(ui::MainWindow& root_window, platform::Platform platform,
                                   shell::UiScheduler& scheduler, ProcessHooks hooks)
    : root(root_window),
      wm(platform.windows, platform.desktops),
      platform_(platform),
      scheduler_(scheduler),
      hooks_(std::move(hooks)) {
    // The order matters: the layout file needs the desktop list, the restore needs the widgets, and
    // the monitor starts last, once the seen set holds every window open now.
    try {
        root.set_frame(resource_path(kIconFile));
    } catch (const std::exception&) {
        // The toolkit's default icon stays.
    }
    load_hotkeys();
    root.build_contents();
    tree = root.tree;
    combo = root.combo;
    lbl_res = root.lbl_res;
    tree->on_press = [this](QPoint pos) { on_click(pos); };
    tree->on_double_click = [this](QPoint pos) { on_double_click(pos); };
    tree->on_editor_return = [this] { save_edit(); };
    tree->on_heading = [this](int position) {
        sort_tree(ui::kColumns.at(static_cast<std::size_t>(position - 1)),
                  tree->heading_descending(position));
    };
    root.on_refresh = [this] { refresh_data(); };
    root.on_restore = [this] { restore_positions(false); };
    root.on_quit = [this] { quit_app(); };
    root.on_hotkey_settings = [this] { open_hotkey_settings(); };
    root.on_desktop_pick = [this](int) { on_desktop_change(); };
    const platform::Size size = platform_.windows.virtual_screen_size();
    // Without a desktop list the layout file is read without desktop ids.
    try {
        wm.desktops = platform_.desktops.list_desktops();
    } catch (const std::exception&) {
        wm.desktops.clear();
    }
    wm.load_settings(inventory::layout_file_name(size));
    update_res_label(size.width, size.height);
    restore_positions(true);
    // Closing only hides; the window stays hidden until the tray icon shows it.
    root.on_close = [this] { hide_window(); };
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
}

DesktopWindowApp::~DesktopWindowApp() = default;

void DesktopWindowApp::run() {
    hooks_.start_thread([this] { setup_tray(); });
    QApplication::exec();
}

void DesktopWindowApp::quit_app() {
    monitor_->stop();
    const Hwnd tray_window = tray_hwnd.load();
    if (hicon.load() != 0 && tray_window != platform::kNoWindow) {
        try {
            platform_.tray.delete_notify_icon(tray_window, 0);
        } catch (const std::exception&) {
        }
    }
    if (tray_window != platform::kNoWindow) {
        // Only the tray thread may destroy its window; from here this fails and the window ends with
        // the process.
        try {
            platform_.tray.destroy_window(tray_window);
        } catch (const std::exception&) {
        }
    }
    tree->close_editor();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->hide();
    }
    hooks_.exit_process(0);
}

// The hotkey table, its file and its dialog belong to the hotkey module, which is not part of this
// build yet: the table stays empty and the registration request finds nothing to register.
void DesktopWindowApp::load_hotkeys() {}

void DesktopWindowApp::register_hotkeys() {
    const Hwnd tray_window = tray_hwnd.load();
    if (tray_window == platform::kNoWindow) {
        return;
    }
    try {
        platform_.tray.post_message(tray_window, WM_UPDATE_HOTKEYS, 0, 0);
    } catch (const std::exception&) {
        // The tray thread has ended: nobody is left to register.
    }
}

void DesktopWindowApp::_update_hotkeys_impl() {}

void DesktopWindowApp::open_hotkey_settings() {}

void DesktopWindowApp::hide_window() {
    root.hide();
}

void DesktopWindowApp::show_window() {
    refresh_data();
    root.ensurePolished();
    if (root.layout() != nullptr) {
        root.layout()->activate();
    }
    try {
        const platform::Size screen = platform_.windows.primary_screen_size();
        root.move(floor_div(screen.width - root.width(), 2), floor_div(screen.height - root.height(), 2));
    } catch (const std::exception&) {
        // Without the screen's size the window is shown where it was.
    }
    root.showNormal();
    root.raise();
    root.activateWindow();
    scheduler_.schedule(100, [this] { try_pin(); });
}

void DesktopWindowApp::try_pin() {
    try {
        Hwnd hwnd = static_cast<Hwnd>(root.winId());
        // GetParent reports a failure as "no parent": the window itself is pinned then.
        Hwnd parent = platform::kNoWindow;
        try {
            parent = platform_.windows.get_parent(hwnd);
        } catch (const std::exception&) {
        }
        if (parent != platform::kNoWindow) {
            hwnd = parent;
        }
        platform_.desktops.pin_window(hwnd);
    } catch (const std::exception&) {
        // The window stays on the desktop where it was shown.
    }
}

void DesktopWindowApp::update_res_label(int w, int h) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    root.set_res_label(size + " (" + inventory::layout_file_name({w, h}) + ")");
}

void DesktopWindowApp::refresh_data() {
    wm.refresh();
    try {
        const std::string current = platform_.desktops.current_desktop().id;
        std::vector<std::string> labels;
        int selected = 0;
        for (std::size_t i = 0; i < wm.desktops.size(); ++i) {
            labels.push_back(ui::desktop_label(wm.desktops[i], i));
            if (wm.desktops[i].id == current) {
                selected = static_cast<int>(i);
            }
        }
        root.set_desktop_labels(labels, selected);
        update_tree_view();
    } catch (const std::exception&) {
        // The selector and the list keep what they show.
    }
}

void DesktopWindowApp::update_tree_view() {
    tree->clear_rows();
    view_map.clear();
    const auto desktop = wm.get_desktop_by_index(root.selected_desktop());
    if (!desktop) {
        return;
    }
    for (auto& record : ui::order_for_view(wm.get_windows(desktop->id))) {
        const RowId row = tree->append_row(get_tree_values(*record), record->keep);
        view_map.emplace(row, std::move(record));
    }
}

void DesktopWindowApp::on_desktop_change() {
    update_tree_view();
}

ui::RowValues DesktopWindowApp::get_tree_values(const inventory::WindowData& wd) const {
    return ui::tree_values(wd);
}

void DesktopWindowApp::update_tree_item(RowId row, const inventory::WindowData& wd) {
    tree->update_row(row, get_tree_values(wd), wd.keep);
}

void DesktopWindowApp::sort_tree(const std::string& col, bool rev) {
    for (std::size_t i = 0; i < ui::kColumns.size(); ++i) {
        if (ui::kColumns[i] == col) {
            const int position = static_cast<int>(i) + 1;
            tree->sort_by(position, rev);
            tree->set_heading_descending(position, !rev);
            return;
        }
    }
}

void DesktopWindowApp::on_click(QPoint pos) {
    const auto row = tree->row_at(pos.y());
    if (!row) {
        return;
    }
    const int position = tree->position_at(pos.x());
    if (position == ui::kKeepPosition) {
        toggle_keep(*row);
    } else if (position == ui::kPinPosition) {
        toggle_pin(*row);
    }
}

void DesktopWindowApp::toggle_keep(RowId row) {
    const auto it = view_map.find(row);
    if (it == view_map.end()) {
        return;
    }
    inventory::WindowData& wd = *it->second;
    wd.keep = !wd.keep;
    update_tree_item(row, wd);
    save_data();
}

void DesktopWindowApp::toggle_pin(RowId row) {
    const auto it = view_map.find(row);
    if (it == view_map.end()) {
        return;
    }
    inventory::WindowData& wd = *it->second;
    try {
        if (wd.is_pinned) {
            platform_.desktops.unpin_window(wd.hwnd);
            wd.is_pinned = false;
        } else {
            platform_.desktops.pin_window(wd.hwnd);
            wd.is_pinned = true;
        }
        update_tree_item(row, wd);
        save_data();
    } catch (const std::exception&) {
        // The window closed or the service refused it: nothing changed.
    }
}

void DesktopWindowApp::on_double_click(QPoint pos) {
    const int position = tree->position_at(pos.x());
    if (position < ui::kTitlePosition || position > ui::kHeightPosition) {
        return;
    }
    const auto row = tree->row_at(pos.y());
    if (!row) {
        return;
    }
    const auto rect = tree->cell_rect(*row, position);
    if (!rect) {
        return;
    }
    tree->open_editor(*row, position, *rect, tree->cell_text(*row, position));
}

void DesktopWindowApp::save_edit() {
    ui::CellEditor* editor = tree->editor();
    if (editor == nullptr) {
        return;
    }
    try {
        const std::string text = editor->text().toStdString();
        const RowId row = tree->editor_row();
        const int position = tree->editor_position();
        const auto it = view_map.find(row);
        if (it != view_map.end()) {
            inventory::WindowData& wd = *it->second;
            bool changed = true;
            if (position == ui::kTitlePosition) {
                wd.title = text;
            } else if (auto field = geometry_field(position)) {
                // Numbers beyond the record's int range are refused like any text that is no integer.
                const auto value = text::parse_int(text);
                if (value) {
                    wd.*field = *value;
                } else {
                    changed = false;
                }
            } else {
                changed = false;
            }
            if (changed) {
                update_tree_item(row, wd);
                save_data();
            }
        }
    } catch (const std::exception&) {
    }
    tree->close_editor();
}

void DesktopWindowApp::restore_positions(bool is_auto) {
    if (is_restoring) {
        return;
    }
    is_restoring = true;
    try {
        if (is_auto) {
            refresh_data();
        }
        placement::restore_windows(platform_.windows, platform_.desktops, wm, is_auto);
    } catch (const std::exception&) {
    }
    is_restoring = false;
    update_tree_view();
}

void DesktopWindowApp::save_data() {
    try {
        inventory::save_layout(wm, platform_.windows.virtual_screen_size());
    } catch (const std::exception& e) {
        inventory::report_error("Error saving data", e.what());
    }
}

void DesktopWindowApp::poll_for_new_windows() {
    monitor_->run();
}

void DesktopWindowApp::handle_display_change() {
    const platform::Size size = platform_.windows.virtual_screen_size();
    {
        std::lock_guard<std::recursive_mutex> guard(wm.lock);
        wm.desktop_windows = inventory::DesktopWindows{};
    }
    wm.load_settings(inventory::layout_file_name(size));
    update_res_label(size.width, size.height);
    restore_positions(true);
}

void DesktopWindowApp::apply_settings_to_new_window(Hwnd hwnd) {
    placement::apply_settings_to_new_window(platform_.windows, platform_.desktops, wm, scheduler_, hwnd);
}

void DesktopWindowApp::setup_tray() {
    try {
        shell::TraySetup setup;
        setup.class_name = shell::tray_class_name(platform_.windows.current_process_id());
        setup.window_name = "KRVTray";
        setup.icon_path = resource_path(kIconFile);
        setup.tip = "Korrivan";
        setup.callback_msg = WM_TRAYICON;
        setup.wnd_proc = [this](Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
            tray_wnd_proc(hwnd, msg, wp, lp);
        };
        setup.on_window_created = [this](Hwnd hwnd) { tray_hwnd = hwnd; };
        setup.on_icon_loaded = [this](platform::IconHandle icon) { hicon = icon; };
        setup.register_hotkeys = [this] { register_hotkeys(); };
        shell::run_tray_thread(platform_.tray, setup);
    } catch (const std::exception&) {
        // The tray thread ends; the rest of the program runs on without icon and hotkeys.
    }
}

void DesktopWindowApp::tray_wnd_proc(Hwnd, std::uint32_t msg, std::uint64_t, std::int64_t lp) {
    if (msg == WM_TRAYICON) {
        shell::handle_tray_icon_message(lp, scheduler_,
                                        shell::TrayActions{
                                            [this] { restore_positions(true); },
                                            [this] { show_window(); },
                                        });
    } else if (msg == WM_UPDATE_HOTKEYS) {
        _update_hotkeys_impl();
    }
    // WM_HOTKEY: the hotkey table is empty in this build, so no identifier names an entry.
}

}  // namespace krv::app

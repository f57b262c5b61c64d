// The application object over the simulated world: start-up, showing and hiding, restores, the
// monitor's work on the UI thread, the tray thread and quitting.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "app/resource_path.h"
#include "app_fixture.h"
#include "support/wait.h"

using krv::platform::Rect;
using krv::uitest::AppHarness;
using krv::uitest::layout_bytes;
using krv::uitest::layout_row;
using krv::uitest::read_bytes;
using krv::uitest::write_layout;
using krv::view::kKeepPosition;
using krv::view::kProcessPosition;

namespace {

std::vector<std::string> call_names(const std::vector<krv::sim::CallRecord>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        out.push_back(c.call);
    }
    return out;
}

}  // namespace

class AppLifecycleTest : public QObject {
    Q_OBJECT

  private slots:
    void start_up_loads_the_size_layout_restores_hides_and_seeds() {
        AppHarness h;
        write_layout(h.layout_path(), {layout_row("editor.exe", "doc", 50, 60, 700, 500)});
        const auto doc = h.open("editor.exe", "doc", {0, 0, 100, 100});
        krv::sim::WindowSpec hidden;
        hidden.title = "not yet";
        hidden.visible = false;
        const auto invisible = h.world.add_window(hidden);
        h.root.show();  // start-up must leave the window hidden whatever it was
        h.start();

        QCOMPARE(h.root.windowTitle(), QString("Korrivan"));
        QCOMPARE(h.root.size(), QSize(900, 500));
        QVERIFY(!h.root.isVisible());
        QCOMPARE(h.root.lbl_res()->text(), QString("1920x1080 (1920x1080.csv)"));
        // The automatic restore moved the remembered window: move first, then size.
        QCOMPARE(h.world.window(doc)->rect, (Rect{50, 60, 750, 560}));
        QCOMPARE(call_names(h.world.calls()), (std::vector<std::string>{"set_window_pos", "set_window_pos"}));
        QCOMPARE(h.column(kProcessPosition), std::vector<std::string>{"editor.exe"});
        QCOMPARE(h.app->view_map().begin()->second.get(), h.record("editor.exe", "doc").get());
        // Candidates open at start are seen; others are left for the monitor's first pass.
        QVERIFY(h.app->monitor().has_seen(doc));
        QVERIFY(!h.app->monitor().has_seen(invisible));
        QVERIFY(h.app->monitor().polling());
        QCOMPARE(h.thread_bodies.size(), std::size_t{1});  // the monitor; the tray waits for run()
    }

    void start_up_without_layout_file_or_desktop_service() {
        AppHarness h;
        h.open("editor.exe", "doc", {0, 0, 100, 100});
        h.world.fail_call("list_desktops");
        h.start();
        QVERIFY(h.world.calls("set_window_pos").empty());
        QCOMPARE(h.row_count(), 0);
        QCOMPARE(h.thread_bodies.size(), std::size_t{1});

        // Once the service answers, the live window is listed, not remembered.
        h.world.clear_faults();
        h.app->refresh_data();
        QCOMPARE(h.cell_text(h.rows().at(0), 1), std::string("☐"));
        QVERIFY(!std::filesystem::exists(h.layout_path()));
    }

    void closing_hides_and_show_window_centres_raises_and_pins_later() {
        AppHarness h;
        h.world.set_primary_screen_size({800, 600});
        h.start();
        h.app->show_window();
        QVERIFY(h.root.isVisible());
        QCOMPARE(h.root.pos(), QPoint(-50, 50));
        QCOMPARE(h.root.size(), QSize(900, 500));

        // The pin follows 100 ms after the showing, for the window's own handle.
        h.clock.advance(99);
        QVERIFY(h.world.calls("pin_window").empty());
        h.clock.advance(1);
        const auto pins = h.world.calls("pin_window");
        QCOMPARE(pins.size(), std::size_t{1});
        QCOMPARE(pins.front().hwnd, static_cast<krv::platform::Hwnd>(h.root.winId()));

        // The close box hides; the program goes on.
        QVERIFY(!h.root.close());
        QVERIFY(!h.root.isVisible());
        QVERIFY(!h.exit_status);

        // A minimised window is brought back, and a moved one centred again.
        h.app->show_window();
        h.root.showMinimized();
        h.root.move(5, 5);
        h.app->show_window();
        QVERIFY(!h.root.isMinimized());
        QCOMPARE(h.root.pos(), QPoint(-50, 50));
    }

    void refresh_button_refreshes_the_list() {
        AppHarness h;
        h.open("editor.exe", "doc");
        h.start();
        QCOMPARE(h.row_count(), 1);

        h.open("calc.exe", "calc");
        h.root.refresh_button()->click();
        QCOMPARE(h.column(kProcessPosition), (std::vector<std::string>{"calc.exe", "editor.exe"}));
    }

    // The manual restore puts the current desktop's windows back and rebuilds the list, but neither
    // refreshes the inventory nor moves the selector off the desktop the user picked.
    void restore_button_restores_without_refreshing_the_list() {
        AppHarness h;
        const std::string second = h.world.add_desktop("Second");
        write_layout(h.layout_path(), {layout_row("editor.exe", "doc", 50, 60, 700, 500)});
        const auto doc = h.open("editor.exe", "doc", {50, 60, 750, 560});
        h.open("other.exe", "elsewhere", {0, 0, 100, 100}, second);
        h.start();
        const auto doc_record = h.record("editor.exe", "doc");
        QVERIFY(doc_record);

        h.world.set_rect(doc, {0, 0, 10, 10});
        h.open("calc.exe", "calc");
        h.root.restore_button()->click();
        QCOMPARE(h.world.window(doc)->rect, (Rect{50, 60, 750, 560}));
        // The window opened since the last refresh is not listed; the row shows the same record.
        QCOMPARE(h.column(kProcessPosition), std::vector<std::string>{"editor.exe"});
        QCOMPARE(h.record("editor.exe", "doc").get(), doc_record.get());

        // The user looks at the second desktop; a restore rebuilds that desktop's list and stays there.
        h.root.combo()->setCurrentIndex(1);
        emit h.root.combo()->activated(1);
        h.root.restore_button()->click();
        QCOMPARE(h.root.combo()->currentIndex(), 1);
        QCOMPARE(h.column(kProcessPosition), std::vector<std::string>{"other.exe"});
    }

    void monitor_places_new_windows_on_the_virtual_clock() {
        AppHarness h;
        const std::string second = h.world.add_desktop();
        h.start_with_layout({layout_row("editor.exe", "", 40, 30, 800, 600, 2)});
        h.app->monitor().start();

        const auto late = h.open("editor.exe", "late", {0, 0, 100, 100});
        h.app->monitor().pass();
        QVERIFY(h.app->monitor().has_seen(late));
        h.clock.advance(99);
        QCOMPARE(h.world.window(late)->desktop_id, h.world.current_desktop_id());
        h.clock.advance(1);
        QCOMPARE(h.world.window(late)->desktop_id, second);
        QCOMPARE(h.world.window(late)->rect, (Rect{0, 0, 100, 100}));
        h.clock.advance(199);
        QCOMPARE(h.world.window(late)->rect, (Rect{0, 0, 100, 100}));
        h.clock.advance(1);
        QCOMPARE(h.world.window(late)->rect, (Rect{40, 30, 840, 630}));
    }

    void monitor_desktop_switch_refreshes_the_list() {
        AppHarness h;
        const std::string second = h.world.add_desktop();
        h.start();
        h.app->monitor().start();
        QCOMPARE(h.root.combo()->currentIndex(), 0);

        h.world.set_current_desktop(second);
        h.open("calc.exe", "calc");
        h.app->monitor().pass();
        h.clock.advance(0);
        QCOMPARE(h.root.combo()->currentIndex(), 1);
        QCOMPARE(h.column(kProcessPosition), std::vector<std::string>{"calc.exe"});
    }

    void monitor_size_change_loads_the_other_layout_restores_and_saves_there() {
        AppHarness h;
        const std::vector<krv::test::LayoutRow> large{layout_row("editor.exe", "doc", 50, 60, 700, 500)};
        const std::string small_file = h.scratch.file("1280x720.csv");
        write_layout(h.layout_path(), large);
        write_layout(small_file, {layout_row("editor.exe", "doc", 5, 6, 300, 200)});
        const auto doc = h.open("editor.exe", "doc");
        h.open("calc.exe", "calc", {10, 20, 410, 320});
        h.start();
        h.app->monitor().start();

        h.world.set_virtual_screen_size({1280, 720});
        h.app->monitor().pass();
        h.clock.advance(0);
        QCOMPARE(h.root.lbl_res()->text(), QString("1280x720 (1280x720.csv)"));
        QCOMPARE(h.world.window(doc)->rect, (Rect{5, 6, 305, 206}));
        QCOMPARE(h.app->window_manager().saved_settings().size(), std::size_t{1});
        QCOMPARE(h.app->window_manager().saved_settings().front()->left, 5);
        // Nothing is written on a size change.
        QCOMPARE(h.files(), (std::vector<std::string>{"1280x720.csv", "1920x1080.csv"}));
        QCOMPARE(read_bytes(h.layout_path()), layout_bytes(large));

        // A change made now goes to the new size's file; the other size's file is left alone.
        h.app->toggle_keep(*h.row_of("calc"));
        QCOMPARE(read_bytes(small_file), layout_bytes({layout_row("editor.exe", "doc", 5, 6, 300, 200),
                                                       layout_row("calc.exe", "calc", 10, 20, 400, 300)}));
        QCOMPARE(read_bytes(h.layout_path()), layout_bytes(large));
        QCOMPARE(h.files(), (std::vector<std::string>{"1280x720.csv", "1920x1080.csv"}));
    }

    void tray_clicks_reach_the_ui_and_quit_removes_the_icon() {
        AppHarness h;
        write_layout(h.layout_path(), {layout_row("editor.exe", "doc", 50, 60, 700, 500)});
        const auto doc = h.open("editor.exe", "doc");
        h.start();

        // The tray thread's body, run on a thread of the test.
        std::thread tray([&] { h.app->setup_tray(); });
        QVERIFY(krv::test::wait_until([&] { return h.world.notify_icons().size() == 1; }));
        const auto icon = h.world.notify_icons().front();
        QCOMPARE(icon.tip, std::string("Korrivan"));
        QCOMPARE(icon.callback_msg, krv::app::DesktopWindowApp::WM_TRAYICON);
        QCOMPARE(icon.owner, h.app->tray_window());
        QVERIFY(h.app->tray_icon() != 0);

        // Left release: the automatic restore, the window stays hidden.
        h.world.set_rect(doc, {0, 0, 10, 10});
        QVERIFY(h.world.click_notify_icon(krv::platform::msg::kLButtonUp));
        QVERIFY(krv::test::wait_until([&] { return h.clock.pending() == 1; }));
        h.clock.advance(0);
        QCOMPARE(h.world.window(doc)->rect, (Rect{50, 60, 750, 560}));
        QVERIFY(!h.root.isVisible());

        // A press does nothing; a right release shows the main window.
        QVERIFY(h.world.click_notify_icon(krv::platform::msg::kRButtonDown));
        QVERIFY(h.world.click_notify_icon(krv::platform::msg::kRButtonUp));
        QVERIFY(krv::test::wait_until([&] { return h.clock.pending() == 1; }));
        h.clock.advance(0);
        QVERIFY(h.root.isVisible());

        h.root.quit_button()->click();
        QCOMPARE(h.exit_status, std::optional<int>(0));
        QVERIFY(!h.app->monitor().polling());
        QVERIFY(h.world.notify_icons().empty());
        QVERIFY(!h.root.isVisible());
        // Only the tray thread may destroy its window; the attempt from here fails and is ignored.
        const auto destroys = h.world.calls("destroy_window");
        QCOMPARE(destroys.size(), std::size_t{1});
        QVERIFY(!destroys.front().ok);

        h.world.quit_message_loop(h.app->tray_window());
        tray.join();
    }

    // The hotkeys of the file are registered by the tray thread once the icon is in place; a press is
    // looked up there and activates on the UI thread; a change made in the dialog is registered again
    // at once, identifiers following the table.
    void hotkeys_register_after_the_icon_and_presses_activate_their_windows() {
        AppHarness h;
        krv::test::write_bytes(h.scratch.file("hotkeys.json"),
                               R"([[2,124,"editor","doc",2,"Ctrl+3"],[1,65,"held",""],[2,125,"calc",""]])");
        const std::string first_desktop = h.world.current_desktop_id();
        const std::string second_desktop = h.world.add_desktop("two");
        const auto calc = h.open("calc.exe", "calc");
        const auto doc = h.open("editor.exe", "doc");
        h.world.hold_hotkey_elsewhere(1, 65);  // another program holds Alt+A
        h.start();
        QVERIFY(h.world.calls("register_hotkey").empty());  // no tray window yet

        std::thread tray([&] { h.app->setup_tray(); });
        QVERIFY(krv::test::wait_until([&] { return h.world.registered_hotkeys().size() == 2; }));
        const std::vector<std::string> names = call_names(h.world.calls());
        const auto icon_added = std::find(names.begin(), names.end(), "add_notify_icon");
        QVERIFY(icon_added < std::find(names.begin(), names.end(), "unregister_hotkey"));
        QVERIFY(!h.world.press_hotkey(1, 65));

        // Ctrl+F13: the editor goes to desktop 2, which is shown, and gets Ctrl+3 a moment later.
        QVERIFY(h.world.press_hotkey(2, 124));
        QVERIFY(krv::test::wait_until([&] { return h.clock.pending() == 1; }));
        h.clock.advance(0);
        QCOMPARE(h.world.window(doc)->desktop_id, second_desktop);
        QCOMPARE(h.world.current_desktop_id(), second_desktop);
        QCOMPARE(h.world.foreground(), std::optional(doc));
        QCOMPARE(h.key_senders.size(), std::size_t{1});
        h.key_senders.front()();
        QCOMPARE(h.world.key_events().size(), std::size_t{4});
        QCOMPARE(h.world.key_events()[1].virtual_key, std::uint32_t{'3'});

        // Deleting the first entry in the dialog: Ctrl+F14 answers to identifier 2 instead of 3 at once
        // and activates on the desktop shown, without a key; Ctrl+F13 is gone.
        h.root.hotkeys_button()->click();
        QCOMPARE(h.dialogs().size(), std::size_t{1});
        krv::ui::HotkeyDialog* dialog = h.dialogs().front();
        dialog->list()->topLevelItem(0)->setSelected(true);
        dialog->delete_button()->click();
        QVERIFY(krv::test::wait_until([&] {
            const auto hotkeys = h.world.registered_hotkeys();
            return hotkeys.size() == 1 && hotkeys.front().id == 2 && hotkeys.front().virtual_key == 125;
        }));
        QVERIFY(!h.world.press_hotkey(2, 124));
        h.world.set_current_desktop(first_desktop);
        QVERIFY(h.world.press_hotkey(2, 125));
        QVERIFY(krv::test::wait_until([&] { return h.clock.pending() == 1; }));
        h.clock.advance(0);
        QCOMPARE(h.world.foreground(), std::optional(calc));
        QCOMPARE(h.world.window(calc)->desktop_id, first_desktop);
        QCOMPARE(h.key_senders.size(), std::size_t{1});

        h.world.quit_message_loop(h.app->tray_window());
        tray.join();
    }

    void tray_without_icon_file_or_area_ends_quietly() {
        AppHarness h;
        h.world.set_notification_area_accepts(false);
        h.start();
        h.app->setup_tray();  // returns: the set-up failed at the icon
        QVERIFY(h.world.notify_icons().empty());
        QVERIFY(h.app->tray_window() != krv::platform::kNoWindow);
        h.app->quit_app();
        QCOMPARE(h.exit_status, std::optional<int>(0));
    }

    void run_starts_the_tray_thread_after_the_monitor_then_runs_the_loop() {
        AppHarness h;
        h.world.set_notification_area_accepts(false);  // the tray body then ends after its set-up
        h.start();
        std::size_t threads_when_loop_ran = 0;
        QTimer::singleShot(0, [&] {
            threads_when_loop_ran = h.thread_bodies.size();
            QApplication::quit();
        });
        h.app->run();
        QCOMPARE(threads_when_loop_ran, std::size_t{2});

        // The first body is the monitor's loop, which ends at its check once polling stops; the second
        // is the tray thread's, which makes the tray window.
        h.app->monitor().stop();
        h.thread_bodies[0]();
        QCOMPARE(h.app->tray_window(), krv::platform::kNoWindow);
        h.thread_bodies[1]();
        QVERIFY(h.app->tray_window() != krv::platform::kNoWindow);
    }

    void resource_path_points_at_the_build_resources() {
        const std::string path = krv::app::resource_path("icon/KRV.ico");
        QVERIFY(QFileInfo(QString::fromStdString(path)).isAbsolute());
        QVERIFY(QString::fromStdString(path).endsWith("/icon/KRV.ico"));
        // The path does not depend on the working directory.
        AppHarness h;
        QCOMPARE(krv::app::resource_path("icon/KRV.ico"), path);
    }
};

QTEST_MAIN(AppLifecycleTest)
#include "app_lifecycle_test.moc"

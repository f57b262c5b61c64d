// The program's logic over the Win32 backend and real windows of another program, under Wine: the layout
// file, restore, new-window placement and hotkey target activation, called the way the program calls them.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hotkeys/activation.h"
#include "inventory/layout_file.h"
#include "inventory/window_manager.h"
#include "placement/new_window.h"
#include "placement/restore.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_support.h"
#include "platform/win32/win32_window_api.h"
#include "shell/monitor.h"
#include "shell/virtual_clock_scheduler.h"
#include "support/captured_reports.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "win32/support/test_client.h"

namespace krv::win32test {
namespace {

using platform::Hwnd;
using platform::Rect;

// The test client's executable name, as the inventory reports the process of its windows.
constexpr const char* kClient = "krv_win32_test_client.exe";

class Win32Integration : public ::testing::Test {
  protected:
    Win32Integration() : platform_(platform::win32::make_win32_platform()), system_(platform_->platform()) {}

    ~Win32Integration() override {
        for (Hwnd hwnd : opened_) {
            if (system_.windows.is_window(hwnd)) client_.close(hwnd);
        }
    }

    Hwnd open(const std::string& title, Rect rect) {
        const Hwnd hwnd = client_.open(title, "KrvIntegration", rect);
        opened_.push_back(hwnd);
        return hwnd;
    }

    Rect rect_of(Hwnd hwnd) { return system_.windows.get_window_rect(hwnd); }

    // The layout file of the current screen size, as the program writes it.
    void write_layout(const std::vector<test::LayoutRow>& rows) {
        test::write_bytes(inventory::layout_file_name(system_.windows.virtual_screen_size()),
                          test::layout_bytes(rows));
    }

    // Start-up as the program does it: the desktops, the layout file, then the refresh of the restore.
    void start(inventory::WindowManager& wm) {
        wm.set_desktops(system_.desktops.list_desktops());
        wm.load_settings(inventory::layout_file_name(system_.windows.virtual_screen_size()));
        wm.refresh();
    }

    test::ScratchDir scratch_;
    test::CapturedReports reports_;
    std::unique_ptr<platform::win32::Win32Platform> platform_;
    platform::Platform system_;
    test::win32::TestClient client_;
    std::vector<Hwnd> opened_;
};

TEST_F(Win32Integration, RestorePutsEveryRememberedWindowBackExactly) {
    for (const bool is_auto : {true, false}) {
        const Hwnd notes = open("Notes", {100, 100, 500, 400});
        const Hwnd mail = open("Mail", {150, 120, 650, 520});
        const Hwnd other = open("Other", {40, 30, 440, 330});
        // Notes by its title, the client's other windows by the record that leaves the title open; a
        // record of another program with the same title takes nothing.
        write_layout({test::layout_row(kClient, "Notes", -300, -20, 641, 479),
                      test::layout_row(kClient, "", 320, 240, 803, 597),
                      test::layout_row("notepad.exe", "Mail", 0, 0, 10, 10)});
        inventory::WindowManager wm(system_.windows, system_.desktops);
        start(wm);
        placement::restore_windows(system_.windows, system_.desktops, wm, is_auto);

        EXPECT_EQ(rect_of(notes), (Rect{-300, -20, 341, 459})) << "auto " << is_auto;
        EXPECT_EQ(rect_of(mail), (Rect{320, 240, 1123, 837})) << "auto " << is_auto;
        EXPECT_EQ(rect_of(other), (Rect{320, 240, 1123, 837})) << "auto " << is_auto;
        for (Hwnd hwnd : {notes, mail, other})
            client_.close(hwnd);
    }
    EXPECT_EQ(reports_.lines(), std::vector<std::string>{});
}

TEST_F(Win32Integration, WhatIsSavedIsWhereRestorePutsTheWindowsAgain) {
    const Rect odd{-7, 13, 1031, 777};
    const Hwnd editor = open("Editor", odd);
    {
        inventory::WindowManager wm(system_.windows, system_.desktops);
        start(wm);
        // The user ticks Keep: the record is remembered with the live rectangle and saved.
        for (auto& list : wm.desktop_windows().lists()) {
            for (auto& record : list.windows) {
                if (record->hwnd == editor) record->keep = true;
            }
        }
        wm.save_settings(inventory::layout_file_name(system_.windows.virtual_screen_size()));
    }
    // The window wanders off; the next start puts it back from the file alone.
    system_.windows.set_window_pos(editor, 500, 400, 300, 200,
                                   platform::swp::kNoZOrder | platform::swp::kNoActivate);
    inventory::WindowManager wm(system_.windows, system_.desktops);
    start(wm);
    placement::restore_windows(system_.windows, system_.desktops, wm, true);
    EXPECT_EQ(rect_of(editor), odd);
    EXPECT_EQ(reports_.lines(), std::vector<std::string>{});
}

TEST_F(Win32Integration, AWindowTheMonitorMeetsIsPlaced300MsLater) {
    write_layout({test::layout_row(kClient, "Report", 210, 160, 777, 555)});
    const Hwnd before = open("Report", {10, 10, 410, 310});
    inventory::WindowManager wm(system_.windows, system_.desktops);
    start(wm);
    shell::VirtualClockScheduler ui;
    shell::BackgroundMonitor monitor(system_.windows, system_.desktops, ui,
                                     {[] {}, [] {},
                                      [&](Hwnd hwnd) {
                                          if (auto step = placement::apply_settings_to_new_window(
                                                  system_.windows, system_.desktops, wm, hwnd)) {
                                              ui.schedule(step->delay_ms, std::move(step->run));
                                          }
                                      }});
    monitor.seed();
    monitor.start();

    const Hwnd report = open("Report", {20, 20, 420, 320});
    monitor.pass();
    ui.advance(299);
    EXPECT_EQ(rect_of(report), (Rect{20, 20, 420, 320})) << "nothing moves before its time";
    ui.advance(1);
    EXPECT_EQ(rect_of(report), (Rect{210, 160, 987, 715}));
    // A window open at start-up is the start-up restore's, never the monitor's.
    EXPECT_EQ(rect_of(before), (Rect{10, 10, 410, 310}));
}

TEST_F(Win32Integration, ActivationBringsTheTargetToTheFrontAndTypesItsKeyChord) {
    // Two matching windows: the one higher in the Z order is the target, then it comes to the front.
    const Hwnd lower = open("Mail - Inbox", {60, 60, 660, 460});
    const Hwnd target = open("Mail - Drafts", {80, 80, 680, 480});
    const Hwnd above = open("Editor", {100, 100, 700, 500});
    const std::vector<platform::Desktop> desktops = system_.desktops.list_desktops();
    // Process and title match as case-blind substrings; desktop 0 is the one shown.
    const Hwnd activated = hotkeys::activate_target_app(system_, desktops, "WIN32_TEST", "mail", 0, "Ctrl+2",
                                                        hotkeys::default_activation_hooks());
    EXPECT_EQ(activated, target);
    EXPECT_TRUE(
        test::wait_until([&] { return platform::win32::from_hwnd(GetForegroundWindow()) == target; }));
    // The key-sender thread types the chord a moment later, into the window now in front.
    const std::string chord = "17d,50d,50u,17u";  // VK_CONTROL, '2'
    EXPECT_TRUE(test::wait_until([&] { return client_.keys_received(target) == chord; }))
        << client_.keys_received(target);
    EXPECT_EQ(client_.keys_received(lower), "");
    EXPECT_EQ(client_.keys_received(above), "");
    // Nothing matches a minimised window: the hotkey then does nothing.
    client_.minimize(target);
    client_.minimize(lower);
    EXPECT_EQ(hotkeys::activate_target_app(system_, desktops, "win32_test", "mail", 0, "None",
                                           hotkeys::default_activation_hooks()),
              platform::kNoWindow);
}

TEST_F(Win32Integration, ARestoreNeverWaitsForAProgramThatStoppedAnswering) {
    // A window API of its own, with a patience short enough for a test (the program's is longer).
    platform::win32::Win32WindowApi windows(std::chrono::milliseconds(300));
    const Hwnd notes = open("Notes", {100, 100, 500, 400});
    const Hwnd mail = open("Mail", {150, 120, 650, 520});
    const Rect stuck_at{40, 30, 440, 330};
    const Hwnd stuck = client_.open_hanging("Stuck", stuck_at);
    write_layout({test::layout_row(kClient, "Notes", 210, 160, 600, 400),
                  test::layout_row(kClient, "Mail", 260, 200, 640, 480),
                  test::layout_row(kClient, "Stuck", 320, 240, 700, 500)});
    inventory::WindowManager wm(windows, system_.desktops);
    start(wm);
    client_.stop_reading();

    // First a moment after its thread stopped, before the system calls it hung; then once it does.
    for (const bool reported_hung : {false, true}) {
        SCOPED_TRACE(reported_hung ? "reported hung" : "stopped a moment ago");
        if (reported_hung) {
            // Something waiting for it to read, as there always is for a program that hangs.
            PostMessageW(platform::win32::to_hwnd(stuck), WM_NULL, 0, 0);
            ASSERT_TRUE(test::wait_until([&] { return IsHungAppWindow(platform::win32::to_hwnd(stuck)); },
                                         test::deadline(std::chrono::seconds(20))));
        }
        for (const Hwnd hwnd : {notes, mail})
            windows.set_window_pos(hwnd, 5, 5, 300, 200,
                                   platform::swp::kNoZOrder | platform::swp::kNoActivate);
        // The restore runs where the test can leave it if it waits for the program.
        std::promise<void> done;
        std::thread restore([&] {
            placement::restore_windows(windows, system_.desktops, wm, true);
            done.set_value();
        });
        const bool finished =
            done.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!finished) client_.read_again();  // lets it end, the case has failed
        restore.join();
        ASSERT_TRUE(finished) << "the restore waited for the program that stopped answering";
        EXPECT_EQ(rect_of(notes), (Rect{210, 160, 810, 560}));
        EXPECT_EQ(rect_of(mail), (Rect{260, 200, 900, 680}));
        EXPECT_EQ(rect_of(stuck), stuck_at);
        // A call on it is a failure, not a success that did nothing: once the system calls the window
        // hung it is not even tried.
        try {
            windows.set_window_pos(stuck, 2, 2, 0, 0, platform::swp::kNoSize | platform::swp::kNoZOrder);
            ADD_FAILURE() << "set_window_pos on the stuck window returned";
        } catch (const platform::SystemError& e) {
            EXPECT_NE(e.reason().find(reported_hung ? "not responding" : "did not answer within"),
                      std::string::npos)
                << e.reason();
        }
        EXPECT_EQ(windows.set_window_positions(
                      {{stuck, 1, 1, 0, 0, platform::swp::kNoSize | platform::swp::kNoZOrder},
                       {notes, 211, 161, 0, 0, platform::swp::kNoSize | platform::swp::kNoZOrder}}),
                  (std::vector<bool>{false, true}));
        EXPECT_THROW(windows.show_window(stuck, platform::ShowCommand::kShowNoActivate),
                     platform::SystemError);
        EXPECT_THROW(windows.bring_window_to_top(stuck), platform::SystemError);
    }
    client_.read_again();
}

}  // namespace
}  // namespace krv::win32test

// The Win32 pieces under the application, in this process under Wine: the UI-thread scheduler over the
// message loop, the window list's geometry and selection over a real ListView, and the layout of the
// main window's control row and the hotkey dialog's grid.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scheduler_order.h"
#include "support/wait.h"
#include "ui/win32/hotkey_dialog.h"
#include "ui/win32/main_window.h"
#include "ui/win32/win32_scheduler.h"
#include "view/columns.h"
#include "view/frame.h"
#include "view/list_rows.h"

namespace krv::win32views {
namespace {

using hotkeys::Field;

// Runs this thread's messages until `done` holds; false when the deadline passed first. Waits on the
// queue, never sleeps.
template <class Done>
bool pump_until(Done done, std::chrono::steady_clock::time_point until = test::deadline()) {
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

class Win32Views : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                            ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
    }
};

// ---- The scheduler ----

TEST_F(Win32Views, TheSchedulerRunsByDueTimeThenPostingOrderOnTheUiThreadFromAnyThread) {
    ui::win32::Win32UiScheduler scheduler;
    const test::SchedulerOrderCheck check(scheduler);
    EXPECT_FALSE(check.ran_before_the_loop());
    ASSERT_TRUE(pump_until([&] { return check.done(); }));
    EXPECT_EQ(check.ran(), test::SchedulerOrderCheck::expected());
    EXPECT_EQ(check.off_ui_thread(), std::vector<std::string>{});
}

TEST_F(Win32Views, WorkThatOpensAModalLoopLetsNoOtherWorkStartInsideItAndTheTimerSurvivesIt) {
    ui::win32::Win32UiScheduler scheduler;
    std::vector<std::string> ran;
    bool inner_loop_done = false;
    scheduler.schedule(0, [&] {
        ran.push_back("modal start");
        // As a window being moved or a menu runs its own loop: the wake-ups come, and are left alone.
        scheduler.schedule(0, [&] { ran.push_back("posted inside"); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
        pump_until([] { return false; }, until);
        inner_loop_done = true;
        ran.push_back("modal end");
    });
    scheduler.schedule(30, [&] { ran.push_back("due during the loop"); });
    scheduler.schedule(120, [&] { ran.push_back("due after it"); });
    ASSERT_TRUE(pump_until([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"modal start", "modal end", "posted inside",
                                             "due during the loop", "due after it"}));
    EXPECT_TRUE(inner_loop_done);
}

TEST_F(Win32Views, TheSchedulerSurvivesWorkThatThrows) {
    ui::win32::Win32UiScheduler scheduler;
    bool after = false;
    scheduler.schedule(0, [] { throw std::runtime_error("boom"); });
    scheduler.schedule(0, [&] { after = true; });
    EXPECT_TRUE(pump_until([&] { return after; }));
}

// ---- The window list over a real ListView ----

class WindowListView : public Win32Views {
  protected:
    WindowListView() {
        main_.set_frame("");
        main_.build_contents();
        list_ = &main_.list();
        list_->set_rows(&rows_);
        std::vector<inventory::WindowDataPtr> records;
        for (int i = 0; i < 60; ++i) {
            auto wd = std::make_shared<inventory::WindowData>();
            wd->process = "p" + std::to_string(i) + ".exe";
            wd->title = "window " + std::to_string(i);
            wd->width = 1000 - i;
            records.push_back(wd);
        }
        rows_.replace(records);
        list_->rows_replaced();
        main_.show_in_front();
        pump_until([] { return true; });
    }
    ~WindowListView() override { list_->set_rows(nullptr); }

    HWND list_window() const { return FindWindowExW(main_.hwnd(), nullptr, WC_LISTVIEWW, nullptr); }

    ui::win32::MainWindow main_;
    view::ListRows rows_;
    view::WindowListView* list_ = nullptr;
};

TEST_F(WindowListView, PointsFindTheirRowAndColumnAndCellsTheirRectangles) {
    // Each cell's own rectangle leads back to its row and its column, scrolled or not.
    for (const bool scrolled : {false, true}) {
        if (scrolled) {
            ListView_Scroll(list_window(), 200, 0);
            ListView_EnsureVisible(list_window(), 30, FALSE);
        }
        const int first = ListView_GetTopIndex(list_window());
        for (int position = 1; position <= view::kColumnCount; ++position) {
            const std::optional<platform::Rect> cell =
                list_->cell_rect(static_cast<std::size_t>(first + 1), position);
            if (!cell) continue;  // scrolled out of view sideways
            const int x = (cell->left + cell->right) / 2;
            const int y = (cell->top + cell->bottom) / 2;
            EXPECT_EQ(list_->position_at(x), position) << "scrolled " << scrolled;
            EXPECT_EQ(list_->index_at(y), static_cast<std::size_t>(first + 1)) << "scrolled " << scrolled;
        }
        // The heading row is no row; a row far below the window has no rectangle in view.
        EXPECT_EQ(list_->index_at(2), std::nullopt);
        EXPECT_EQ(list_->cell_rect(first == 0 ? 59 : 0, view::kTitlePosition), std::nullopt);
    }
}

TEST_F(WindowListView, TheSelectionMovesWithItsRowsWhenTheyAreSorted) {
    // Rows 2 and 5 are selected; sorted by Width (ascending: the last rows first) they are elsewhere.
    for (const int row : {2, 5}) {
        ListView_SetItemState(list_window(), row, LVIS_SELECTED, LVIS_SELECTED);
    }
    const std::vector<std::size_t> order = rows_.sort_by(view::kWidthPosition, false);
    list_->rows_moved(order);
    std::vector<std::string> selected;
    for (std::size_t index : list_->selected_indices()) {
        selected.push_back(rows_.cell_text(index, view::kTitlePosition));
    }
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"window 2", "window 5"}));
    // Replaced rows start without a selection.
    list_->rows_replaced();
    EXPECT_TRUE(list_->selected_indices().empty());
}

// ---- The desktop selector ----

TEST_F(Win32Views, EveryPickOfTheUsersInTheSelectorIsReportedOnceAndTheProgramsOwnChoiceNever) {
    ui::win32::MainWindow main;
    main.set_frame("");
    main.build_contents();
    std::vector<int> picks;
    main.set_events(view::MainWindowEvents{{}, {}, {}, {}, {}, [&](int index) { picks.push_back(index); }});
    main.show_in_front();
    main.set_desktop_labels({"デスクトップ 1", "Work", "デスクトップ 3"}, 0);
    EXPECT_EQ(main.selected_desktop(), 0);
    const HWND selector = FindWindowExW(main.hwnd(), nullptr, WC_COMBOBOXW, nullptr);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(selector, &info));
    // A click on an entry of the open list, as the mouse gives it: twice on "Work", the second time on the
    // entry already chosen.
    const auto click_entry = [&](int index) {
        SendMessageW(selector, CB_SHOWDROPDOWN, TRUE, 0);
        RECT entry{};
        SendMessageW(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&entry));
        const LPARAM at = MAKELPARAM((entry.left + entry.right) / 2, (entry.top + entry.bottom) / 2);
        PostMessageW(info.hwndList, WM_MOUSEMOVE, 0, at);
        PostMessageW(info.hwndList, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(info.hwndList, WM_LBUTTONUP, 0, at);
        pump_until([&] { return SendMessageW(selector, CB_GETDROPPEDSTATE, 0, 0) == FALSE; });
    };
    click_entry(1);
    click_entry(1);
    EXPECT_EQ(picks, (std::vector<int>{1, 1}));
    EXPECT_EQ(main.selected_desktop(), 1);
    // The key on the closed selector picks the next entry.
    picks.clear();
    SetFocus(selector);
    SendMessageW(selector, WM_KEYDOWN, VK_DOWN, 0);
    pump_until([] { return true; });
    EXPECT_EQ(picks, std::vector<int>{2});
    // The program's own choice is no pick.
    picks.clear();
    main.set_desktop_labels({"デスクトップ 1", "Work"}, 1);
    pump_until([] { return true; });
    EXPECT_EQ(picks, std::vector<int>{});
    EXPECT_EQ(main.selected_desktop(), 1);
}

// ---- Layouts ----

// Where the visible children stand, in the parent's client coordinates, in their order. A drop-down's
// window is its field: its open list is a window of its own.
std::vector<RECT> children_rects(HWND parent, const wchar_t* skip_class = nullptr) {
    std::vector<RECT> out;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        // Its own visibility: the window around it may be hidden.
        const bool shown = (GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) != 0;
        if (!shown || (skip_class != nullptr && std::wstring(name) == skip_class)) continue;
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        out.push_back(r);
    }
    return out;
}

bool overlap(const RECT& a, const RECT& b) {
    RECT both{};
    return IntersectRect(&both, &a, &b) != FALSE;
}

TEST_F(Win32Views, TheControlRowFitsUnderTheListWithoutOverlapsInTheFirstSize) {
    ui::win32::MainWindow main;
    main.set_frame("");
    main.build_contents();
    main.set_res_label(view::resolution_label({2560, 1440}));
    RECT client{};
    GetClientRect(main.hwnd(), &client);
    EXPECT_EQ(client.right, view::kMainSize.width);
    EXPECT_EQ(client.bottom, view::kMainSize.height);
    const std::vector<RECT> rects = children_rects(main.hwnd());
    ASSERT_EQ(rects.size(), view::kControlRow.size() + 1);
    const RECT& list = rects.front();
    EXPECT_EQ(list.left, 0);
    EXPECT_EQ(list.right, client.right);
    for (std::size_t i = 1; i < rects.size(); ++i) {
        const RECT& control = rects[i];
        EXPECT_GE(control.top, list.bottom + view::kControlRowPadding) << "control " << i;
        EXPECT_LE(control.bottom, client.bottom - view::kControlRowPadding) << "control " << i;
        EXPECT_GE(control.left, 0) << "control " << i;
        EXPECT_LE(control.right, client.right) << "control " << i;
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            EXPECT_FALSE(overlap(control, rects[j])) << "controls " << i << " and " << j;
        }
    }
    // The resolution label stands against the right edge, its margin away.
    EXPECT_EQ(rects.back().right, client.right - view::kControlRow.back().margin);
}

TEST_F(Win32Views, TheDialogsGridLeavesNoOverlapsAndItsListTakesTheRest) {
    ui::win32::MainWindow main;
    ui::win32::HotkeyDialog dialog(main.hwnd(), 100, 100, {"notepad.exe", "Notes"});
    RECT client{};
    GetClientRect(dialog.hwnd(), &client);
    EXPECT_EQ(client.right, hotkeys::DIALOG_WIDTH);
    EXPECT_EQ(client.bottom, hotkeys::DIALOG_HEIGHT);
    const std::vector<RECT> rects = children_rects(dialog.hwnd());
    ASSERT_EQ(rects.size(), hotkeys::INPUT_GRID.size() + 1);  // the problem line is hidden
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            EXPECT_FALSE(overlap(rects[i], rects[j])) << "controls " << i << " and " << j;
        }
    }
    const RECT& list = rects.back();
    EXPECT_EQ(list.left, hotkeys::LIST_MARGIN_X);
    EXPECT_EQ(list.right, client.right - hotkeys::LIST_MARGIN_X);
    EXPECT_EQ(list.bottom, client.bottom - hotkeys::LIST_MARGIN_Y);

    // The fields start as the dialog's values and the prefill; new values leave typed text alone.
    EXPECT_EQ(dialog.field_text(Field::kModifiers), "None");
    EXPECT_EQ(dialog.field_text(Field::kKey), "F13");
    EXPECT_EQ(dialog.field_text(Field::kDesktop), "Current");
    EXPECT_EQ(dialog.field_text(Field::kProcess), "notepad.exe");
    EXPECT_EQ(dialog.field_text(Field::kTitle), "Notes");
    EXPECT_EQ(dialog.field_text(Field::kSendKey), "None");
    dialog.set_field_values(Field::kProcess, {"a.exe", "b.exe"});
    EXPECT_EQ(dialog.field_text(Field::kProcess), "notepad.exe");

    // A problem line takes room from the list, and gives it back when it goes.
    dialog.set_problem("Error saving hotkeys: the file is read-only");
    const std::vector<RECT> with_problem = children_rects(dialog.hwnd());
    ASSERT_EQ(with_problem.size(), rects.size() + 1);
    EXPECT_LT(with_problem[with_problem.size() - 2].bottom, list.bottom);
    EXPECT_GE(with_problem.back().top, with_problem[with_problem.size() - 2].bottom);
    dialog.set_problem("");
    EXPECT_EQ(children_rects(dialog.hwnd()).back().bottom, list.bottom);
}

}  // namespace
}  // namespace krv::win32views

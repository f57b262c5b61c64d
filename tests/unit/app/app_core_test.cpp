// The application's decisions over views without a toolkit: what the list, the main window and the hotkey
// dialogs are told, whatever toolkit then draws them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_window_app.h"
#include "hotkeys/hotkey_file.h"
#include "platform/sim/sim_world.h"
#include "shell/virtual_clock_scheduler.h"
#include "support/fake_views.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "view/columns.h"

namespace krv {
namespace {

using hotkeys::Field;
using test::layout_bytes;
using test::layout_row;
using test::read_bytes;
using test::write_layout;
using namespace view;

// The application over the simulated world, the virtual clock and fake views, in a scratch folder.
// Background threads and the process exit are recorded, not performed.
struct Core {
    // Declared first, so the folder outlives everything below it: members are destroyed in reverse
    // order, and the application, which is pointed at files in here, goes before it.
    test::ScratchDir scratch;
    sim::SimWorld world;
    shell::VirtualClockScheduler clock;
    test::FakeMainWindow root;
    test::FakeToolkit toolkit;
    // Empty until the exit hook runs, which lets a test tell a program that was never asked to end
    // from one that ended with status 0.
    std::optional<int> exit_status;
    // Declared last so that it is destroyed first: it is constructed over root, toolkit, clock and
    // the world's platform, and its exit hook writes to exit_status. Null until start() has run.
    std::unique_ptr<app::DesktopWindowApp> app;

    test::FakeListView& list() { return root.list_view; }

    // Puts a window into the simulated world under a process of its own, so two windows of one
    // program have two processes. The rectangle holds edges, not a size: {10, 20, 410, 320} is 400
    // wide and 300 high, and the default is 640 by 480.
    platform::Hwnd open(const std::string& exe, const std::string& title,
                        platform::Rect rect = {100, 100, 740, 580}, const std::string& desktop_id = "") {
        sim::WindowSpec spec;
        spec.title = title;
        spec.pid = world.add_process("/opt/apps/" + exe);
        spec.rect = rect;
        spec.desktop_id = desktop_id;
        return world.add_window(spec);
    }

    // Builds the application over whatever the world holds by now. The hooks capture this, so a
    // Core must stay where it was made.
    app::DesktopWindowApp& start(const std::vector<test::LayoutRow>& layout = {}) {
        // The file has to be there before the constructor runs. Without rows no file is written,
        // and a test can then take the file's existence as proof of a save.
        if (!layout.empty()) write_layout(layout_path(), layout);
        // The first hook drops the background work it is handed, the second records the exit
        // status and returns, and the activation hooks drop their work and wait for nothing.
        // Whatever a test sees was therefore done on its own thread, within the call it made.
        app = std::make_unique<app::DesktopWindowApp>(
            root, toolkit, world.platform(), clock,
            app::ProcessHooks{
                [](std::function<void()>) {}, [this](int status) { exit_status = status; },
                hotkeys::ActivationHooks{[](std::function<void()>) {}, [](std::chrono::milliseconds) {}}});
        return *app;
    }

    // The name belongs to a screen of 1920x1080, as the label in the first test shows. A test that
    // gives the world another screen size cannot look for its layout here.
    std::string layout_path() const { return scratch.file("1920x1080.csv"); }

    // The open dialogs as the toolkit made them.
    std::vector<test::FakeHotkeyDialog*> dialogs() const {
        // Needs start() first, as it reads through app. The list is gathered anew on each call and
        // its pointers are borrowed, so they are good only as long as the application keeps the
        // dialogs.
        std::vector<test::FakeHotkeyDialog*> out;
        for (app::HotkeyDialogController* dialog : app->hotkey_dialogs()) {
            // The cast holds because every dialog comes from the FakeToolkit given to the
            // application in start().
            out.push_back(static_cast<test::FakeHotkeyDialog*>(&dialog->view()));
        }
        return out;
    }
};

// The kept row comes first although zeta.exe has no open window. The others follow by process name
// without regard to case: by bytes, Explorer.EXE would stand before chrome.exe.
TEST(AppCore, StartsHiddenWithoutRowsAndShowingBuildsThemKeptFirstThenByProcess) {
    Core c;
    c.open("notepad.exe", "notes", {10, 20, 410, 320});
    c.open("Explorer.EXE", "files");
    c.open("chrome.exe", "web");
    c.start({layout_row("zeta.exe", "remembered", 1, 2, 300, 200)});

    EXPECT_TRUE(c.root.hidden);
    EXPECT_EQ(c.root.res_label, "1920x1080 (1920x1080.csv)");
    EXPECT_EQ(c.list().size(), 0u) << "a hidden list builds no rows";

    c.app->show_window();
    EXPECT_EQ(c.list().column(kProcessPosition),
              (std::vector<std::string>{"zeta.exe", "chrome.exe", "Explorer.EXE", "notepad.exe"}));
    EXPECT_EQ(c.list().column(kKeepPosition), (std::vector<std::string>{"☑", "☐", "☐", "☐"}));
    // The highlight goes with the keep mark: row 0 is the kept one, row 1 is not.
    EXPECT_TRUE(c.list().highlighted(0));
    EXPECT_FALSE(c.list().highlighted(1));
    // Row 3 is notepad.exe, whose edges 10 and 410 make a width of 400.
    EXPECT_EQ(c.list().cell(3, kWidthPosition), "400");
    EXPECT_EQ(c.root.labels, (std::vector<std::string>{"デスクトップ 1"}));
}

TEST(AppCore, ShowingCentresTheFrameOnThePrimaryScreenAndPinsItAThenthOfASecondLater) {
    struct Case {
        platform::Size screen;
        platform::Size contents;
        platform::Rect expected;
    };
    // Screen and frame are halved separately, then subtracted: 1920/2 - 900/2 = 510 and 1080/2 -
    // 500/2 = 290. The odd screen shows the rounding: 801/2 is 400, less 450 gives -50, where
    // halving the difference of -99 in integers would give -49. A frame wider than the screen
    // sticks out on both sides and is not pushed back to 0.
    for (const Case& k : {Case{{1920, 1080}, {900, 500}, {510, 290, 1410, 790}},
                          Case{{800, 600}, {900, 500}, {-50, 50, 850, 550}},
                          Case{{801, 601}, {900, 500}, {-50, 50, 850, 550}}}) {
        Core c;
        c.world.set_primary_screen_size(k.screen);
        // The frame starts off the origin, at 7, 8, so a size taken from the right and bottom
        // edges alone would miss the expected place.
        c.root.place = {7, 8, 7 + k.contents.width, 8 + k.contents.height};
        // The main window gets a handle that exists in the simulated world, so that the pin has a
        // window to act on.
        c.root.handle = c.open("korrivan", "Korrivan");
        c.start();
        c.app->show_window();
        EXPECT_EQ(c.root.place, k.expected) << k.screen.width << "x" << k.screen.height;
        EXPECT_EQ(c.root.showings, 1);
        // Showing only schedules the pin. Nothing is recorded until the virtual clock is moved by
        // 100 ms, so the test itself does not wait.
        EXPECT_TRUE(c.world.calls("pin_window").empty());
        c.clock.advance(100);
        ASSERT_EQ(c.world.calls("pin_window").size(), 1u);
        EXPECT_EQ(c.world.calls("pin_window").front().hwnd, c.root.handle);
    }
}

// Each heading remembers its own direction and turns it at every click. The widths 640, 80 and
// 1200 also tell numbers from text: sorted as text they would run 1200, 640, 80.
TEST(AppCore, HeadingsAlternateEachOnItsOwnAndTheSelectionStaysOnItsRows) {
    Core c;
    c.open("a.exe", "beta", {0, 0, 640, 100});
    c.open("b.exe", "alpha", {0, 0, 80, 100});
    c.open("c.exe", "gamma", {0, 0, 1200, 100});
    c.start();
    c.app->show_window();
    c.list().selection = {2};  // c.exe
    // Looks the process up through the selected row number, so it follows the row wherever sorting
    // put it. A lost selection makes at(0) throw and fails the test.
    const auto process_of_selection = [&c] {
        return c.list().cell(c.list().selection.at(0), kProcessPosition);
    };

    c.list().click_heading(kWidthPosition);
    EXPECT_EQ(c.list().column(kWidthPosition), (std::vector<std::string>{"80", "640", "1200"}));
    EXPECT_EQ(process_of_selection(), "c.exe");
    c.list().click_heading(kWidthPosition);
    EXPECT_EQ(c.list().column(kWidthPosition), (std::vector<std::string>{"1200", "640", "80"}));
    EXPECT_EQ(process_of_selection(), "c.exe");
    // The first click on this heading sorts upwards, although the width heading was last left
    // pointing down.
    c.list().click_heading(kTitlePosition);
    EXPECT_EQ(c.list().column(kTitlePosition), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    // The directions outlive a rebuild; the order does not.
    c.app->update_tree_view();
    EXPECT_EQ(c.list().column(kProcessPosition), (std::vector<std::string>{"a.exe", "b.exe", "c.exe"}));
    // The third click on the width heading: up, down, and now up again. Had the rebuild reset the
    // directions, this check alone would not tell, but the rows must leave the process order of
    // the line above.
    c.list().click_heading(kWidthPosition);
    EXPECT_EQ(c.list().column(kWidthPosition), (std::vector<std::string>{"80", "640", "1200"}));
}

TEST(AppCore, PressesOnKeepAndPinToggleThemAndSaveAPressElsewhereChangesNothing) {
    struct Case {
        int position;
        bool keep;
        bool pinned;
        bool saved;
    };
    // Keep and pin are independent: pressing one leaves the other as it was, and both lead to a
    // save. Each case has its own Core, so no toggle carries over into the next.
    for (const Case& k :
         {Case{kKeepPosition, true, false, true}, Case{kPinPosition, false, true, true},
          Case{kProcessPosition, false, false, false}, Case{kTitlePosition, false, false, false}}) {
        Core c;
        const platform::Hwnd hwnd = c.open("notepad.exe", "notes", {10, 20, 410, 320});
        c.start();
        c.app->show_window();
        // Taken before the press, so the checks below see whether this very record was changed and
        // not one put in its place.
        const inventory::WindowDataPtr record = c.app->view_map().begin()->second;

        c.list().press(k.position, 0);
        EXPECT_EQ(record->keep, k.keep) << k.position;
        EXPECT_EQ(record->is_pinned, k.pinned) << k.position;
        // The pin must reach the window itself, not just the record.
        EXPECT_EQ(c.world.window(hwnd)->pinned, k.pinned) << k.position;
        // Exactly one report, for row 0, when something was toggled; a press on another column
        // redraws nothing.
        EXPECT_EQ(c.list().changed, k.saved ? std::vector<std::size_t>{0} : std::vector<std::size_t>{})
            << k.position;
        EXPECT_EQ(c.list().cell(0, kKeepPosition), k.keep ? "☑" : "☐");
        EXPECT_EQ(c.list().cell(0, kPinPosition), k.pinned ? "📌" : "");
        // Only a kept record reaches the file; a pin of an unkept one writes the empty file.
        EXPECT_EQ(std::filesystem::exists(c.layout_path()), k.saved) << k.position;
        if (k.keep) {
            // The file holds left, top, width and height, while the window was opened by its
            // edges: 410 - 10 = 400 and 320 - 20 = 300.
            EXPECT_EQ(read_bytes(c.layout_path()),
                      layout_bytes({layout_row("notepad.exe", "notes", 10, 20, 400, 300)}));
        }
    }
}

TEST(AppCore, AFailedPinLeavesTheFlagTheRowAndTheFileAlone) {
    Core c;
    c.open("notepad.exe", "notes");
    c.start();
    c.app->show_window();
    // From here the platform refuses to pin. The flag, the row and the file may follow only a pin
    // that worked, or the list would show a pin the window does not have.
    c.world.fail_call("pin_window");
    c.list().press(kPinPosition, 0);
    EXPECT_FALSE(c.app->view_map().begin()->second->is_pinned);
    EXPECT_TRUE(c.list().changed.empty());
    EXPECT_FALSE(std::filesystem::exists(c.layout_path()));
}

TEST(AppCore, TheEditorOpensOverTheCellAndCommitsOnlyTextThatConverts) {
    struct Case {
        int position;
        std::string typed;
        std::string shown;  // the cell afterwards
        bool saved;
    };
    // Numbers are trimmed, and full-width digits count as digits, so ４２ becomes 42. A fraction is
    // refused whole, not cut to 12, and the cell keeps its 400. Titles are taken as typed, with
    // their spaces. Typing the 10 that is already there still counts as an edit and saves.
    for (const Case& k :
         {Case{kLeftPosition, "-300", "-300", true}, Case{kLeftPosition, " 42 ", "42", true},
          Case{kTopPosition, "４２", "42", true}, Case{kWidthPosition, "12.5", "400", false},
          Case{kHeightPosition, "", "300", false}, Case{kHeightPosition, "abc", "300", false},
          Case{kTitlePosition, "", "", true}, Case{kTitlePosition, " spaced ", " spaced ", true},
          Case{kLeftPosition, "10", "10", true}}) {
        Core c;
        c.open("notepad.exe", "notes", {10, 20, 410, 320});
        c.start({layout_row("notepad.exe", "notes", 10, 20, 400, 300)});
        c.app->show_window();
        // start() wrote this file. With it gone, a file found after Return can only come from the
        // edit.
        std::filesystem::remove(c.layout_path());

        c.list().double_click(k.position, 0);
        ASSERT_TRUE(c.list().editor.has_value()) << k.typed;
        // The editor covers exactly the cell it edits and starts with the text shown there.
        EXPECT_EQ(c.list().editor->cell, *c.list().cell_rect(0, k.position));
        EXPECT_EQ(c.list().editor->text, c.list().cell(0, k.position));
        c.list().type(k.typed);
        c.list().press_return();
        // Return closes the editor even when the text was refused; the user is not held in it
        // until the text converts.
        EXPECT_FALSE(c.list().editor.has_value()) << k.typed;
        EXPECT_EQ(c.list().cell(0, k.position), k.shown) << k.typed;
        EXPECT_EQ(std::filesystem::exists(c.layout_path()), k.saved) << k.typed;
    }
}

TEST(AppCore, AnEditorNeverOpensOnCellsThatAreNotEditedAsTextOrOutOfView) {
    Core c;
    c.open("notepad.exe", "notes");
    c.open("other.exe", "more");
    c.start();
    c.app->show_window();
    // Keep and pin answer to presses, and the process name is not for editing, so a double click
    // on them opens nothing.
    for (int position : {kKeepPosition, kPinPosition, kProcessPosition}) {
        c.list().double_click(position, 0);
        EXPECT_FALSE(c.list().editor.has_value()) << position;
    }
    c.list().rows_in_view = 1;  // the second row is scrolled out of view
    // Given as a point: ten past the first three columns, and one row height plus five down, which
    // is the second row. With one row in view there is no cell to lay an editor over.
    c.list().double_click_at(
        {kColumns[0].width + kColumns[1].width + kColumns[2].width + 10, test::FakeListView::kRowHeight + 5});
    EXPECT_FALSE(c.list().editor.has_value());
}

TEST(AppCore, AnEditorLosingTheFocusOrOutlivingItsRowChangesNothing) {
    Core c;
    c.open("notepad.exe", "notes", {10, 20, 410, 320});
    c.start({layout_row("notepad.exe", "notes", 10, 20, 400, 300)});
    c.app->show_window();
    std::filesystem::remove(c.layout_path());

    c.list().double_click(kLeftPosition, 0);
    c.list().type("99");
    // Losing the focus drops the typed 99; only Return commits.
    c.list().leave_editor();
    EXPECT_FALSE(c.list().editor.has_value());
    EXPECT_EQ(c.list().cell(0, kLeftPosition), "10");

    c.list().double_click(kLeftPosition, 0);
    c.list().type("99");
    c.app->refresh_data();  // a desktop switch seen by the monitor rebuilds the list under the editor
    // The row under this editor was replaced by the rebuild. Committing now could write 99 into
    // whichever record took its place, so Return may only close the editor.
    c.list().press_return();
    EXPECT_FALSE(c.list().editor.has_value());
    // Read from the record and not from the cell, so a value stored without redrawing the row
    // would be noticed too.
    EXPECT_EQ(c.app->view_map().begin()->second->left, 10);
    EXPECT_FALSE(std::filesystem::exists(c.layout_path()));
}

TEST(AppCore, EveryRefreshSelectsTheCurrentDesktopAndAFailedAskKeepsWhatIsShown) {
    Core c;
    const std::string work = c.world.add_desktop("Work");
    const std::string third = c.world.add_desktop();
    c.open("a.exe", "on work", {0, 0, 100, 100}, work);
    c.open("b.exe", "on third", {0, 0, 100, 100}, third);
    c.world.set_current_desktop(work);
    c.start();
    c.app->show_window();
    // A desktop without a name is labelled by its position counted from 1, so the third, at index
    // 2, reads デスクトップ 3.
    EXPECT_EQ(c.root.labels, (std::vector<std::string>{"デスクトップ 1", "Work", "デスクトップ 3"}));
    EXPECT_EQ(c.root.selected, 1);
    EXPECT_EQ(c.list().column(kTitlePosition), (std::vector<std::string>{"on work"}));

    // A pick rebuilds from the inventory as it is, without a refresh.
    c.open("c.exe", "new on third", {0, 0, 100, 100}, third);
    // c.exe was opened after the last refresh, so the inventory does not know it yet and the list
    // shows one title.
    c.root.pick_desktop(2);
    EXPECT_EQ(c.list().column(kTitlePosition), (std::vector<std::string>{"on third"}));
    c.app->refresh_data();
    // A pick lasts only until the next refresh, which asks for the current desktop and goes back
    // to Work at index 1.
    EXPECT_EQ(c.root.selected, 1);

    c.root.pick_desktop(2);
    c.world.fail_call("current_desktop");
    c.app->refresh_data();
    // With the ask refused, the picked index 2 stays. The rest of the refresh still happens: the
    // window opened earlier now appears in the list.
    EXPECT_EQ(c.root.selected, 2);
    EXPECT_EQ(c.list().column(kTitlePosition), (std::vector<std::string>{"on third", "new on third"}));
}

TEST(AppCore, HotkeyDialogsOpenCentredOnTheMainWindowWithTheSelectedRowsProcessAndTitle) {
    struct Case {
        platform::Rect main;
        view::Point expected;
    };
    // The numbers fit a dialog of 600 by 400: 100 + (900 - 600) / 2 = 250 and 100 + (500 - 400) /
    // 2 = 150. A main window one short of that size shows that halves round down: (599 - 600) / 2
    // becomes -1, not 0.
    for (const Case& k : {Case{{100, 100, 1000, 600}, {250, 150}}, Case{{0, 0, 599, 500}, {-1, 50}},
                          Case{{0, 0, 600, 399}, {0, -1}}}) {
        Core c;
        c.start();
        c.root.place = k.main;
        c.app->open_hotkey_settings();
        ASSERT_EQ(c.dialogs().size(), 1u);
        EXPECT_EQ(c.dialogs().front()->origin, k.expected);
        EXPECT_TRUE(c.dialogs().front()->shown);
        EXPECT_EQ(c.dialogs().front()->texts[Field::kProcess], "");
    }

    Core c;
    c.open("notepad.exe", "notes");
    c.open("chrome.exe", "web");
    c.start();
    c.app->show_window();
    c.list().selection = {0, 1};  // chrome.exe's row first, by the rebuild's order
    // Two rows are selected and the first one listed fills the fields.
    c.app->open_hotkey_settings();
    EXPECT_EQ(c.dialogs().front()->texts[Field::kProcess], "chrome.exe");
    EXPECT_EQ(c.dialogs().front()->texts[Field::kTitle], "web");
}

TEST(AppCore, EveryOpenDialogFollowsAChangeAndADeleteTakesTheTopmostSelectedRow) {
    Core c;
    c.start();
    c.app->open_hotkey_settings();
    c.app->open_hotkey_settings();
    test::FakeHotkeyDialog* first = c.dialogs().at(0);
    test::FakeHotkeyDialog* second = c.dialogs().at(1);

    // Added with the fields untouched, so this also fixes what a new dialog starts from: F13
    // without modifiers. The second dialog shows the entry without being told by the test.
    first->events().on_add();
    const std::vector<HotkeyRow> bare_f13 = {{"None", "F13", "Current", "", "", "None"}};
    EXPECT_EQ(first->rows, bare_f13);
    EXPECT_EQ(second->rows, bare_f13);
    // Compared byte for byte: CRLF line ends, two spaces for each level and no line end after the
    // last bracket.
    EXPECT_EQ(
        read_bytes(c.scratch.file(hotkeys::kHotkeyFileName)),
        "[\r\n  [\r\n    0,\r\n    124,\r\n    \"\",\r\n    \"\",\r\n    0,\r\n    \"None\"\r\n  ]\r\n]");

    for (const char* key : {"F14", "F15", "F16"}) {
        second->texts[Field::kKey] = key;
        second->events().on_add();
    }
    ASSERT_EQ(first->rows.size(), 4u);
    // The table is F13, F14, F15, F16 and the lower row is named first on purpose. Taking the
    // first one listed would remove F16; the topmost is row 1, F14. Only one entry goes, although
    // two rows are selected.
    first->selection = {3, 1};
    first->events().on_delete();
    ASSERT_EQ(second->rows.size(), 3u);
    EXPECT_EQ(second->rows[1][1], "F15") << "the entry of row 2 is gone";

    // A closed dialog follows nothing more and is dropped when the next one opens.
    second->events().on_closed();
    EXPECT_EQ(c.dialogs(), (std::vector<test::FakeHotkeyDialog*>{first}));
    first->selection = {0};
    first->events().on_delete();
    EXPECT_EQ(first->rows.size(), 2u);
    c.app->open_hotkey_settings();
    EXPECT_EQ(c.dialogs().size(), 2u);
    // A new dialog starts from the table as it is now: four entries less the two deleted.
    EXPECT_EQ(c.dialogs().back()->rows.size(), 2u);

    // Without a selection there is nothing to delete, and the table must not lose its first row
    // instead.
    first->selection.clear();
    first->events().on_delete();
    EXPECT_EQ(first->rows.size(), 2u);
}

// A table that cannot be written is said where the user is looking, in every open dialog and in one opened
// later, until a save goes through.
TEST(AppCore, AHotkeySaveThatFailsIsShownInEveryDialogUntilASaveSucceeds) {
    Core c;
    c.start();
    c.app->open_hotkey_settings();
    test::FakeHotkeyDialog* first = c.dialogs().front();
    EXPECT_EQ(first->problem, "");

    const std::filesystem::path file = c.scratch.path() / hotkeys::kHotkeyFileName;
    // The file has to exist before it can be made read-only.
    test::write_bytes(file.string(), "[]");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);  // read-only: never replaced
    first->events().on_add();
    EXPECT_EQ(first->rows.size(), 1u) << "the table changes all the same";
    // Only the beginning is compared. What follows the file name is left open.
    EXPECT_TRUE(first->problem.starts_with("Error saving hotkeys: hotkeys.json: ")) << first->problem;
    c.app->open_hotkey_settings();
    EXPECT_EQ(c.dialogs().back()->problem, first->problem);

    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    first->texts[Field::kKey] = "F14";
    // The dialog that saves is not the only one cleared: the one opened during the failure loses
    // its message as well.
    first->events().on_add();
    EXPECT_EQ(first->problem, "");
    EXPECT_EQ(c.dialogs().back()->problem, "");
}

TEST(AppCore, TheProcessAndTitleValuesComeFromTheOpenWindowsAndKeepTheTypedText) {
    Core c;
    c.open("notepad.exe", "notes");
    c.open("notepad.exe", "more notes");
    c.open("Zed.exe", "editor");
    c.open("ant.exe", "");
    c.start();
    c.app->open_hotkey_settings();
    test::FakeHotkeyDialog* d = c.dialogs().front();

    d->events().on_process_press();
    const std::vector<std::string> processes = d->values[Field::kProcess];
    EXPECT_NE(std::find(processes.begin(), processes.end(), "notepad.exe"), processes.end());
    EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end()));
    // Sorted by bytes, capitals first, so Zed.exe stands before ant.exe. The rows of the main list
    // are ordered without regard to case, so the two orders differ.
    EXPECT_LT(std::find(processes.begin(), processes.end(), "Zed.exe"),
              std::find(processes.begin(), processes.end(), "ant.exe"));
    // Two notepad.exe windows are open, but the name is offered once.
    EXPECT_EQ(std::count(processes.begin(), processes.end(), "notepad.exe"), 1);

    // Case does not matter when titles are looked up, but the name must match in full, as the last
    // step shows.
    d->texts[Field::kProcess] = "NOTEPAD.EXE";
    d->events().on_process_focus_lost();
    std::vector<std::string> titles = d->values[Field::kTitle];
    // Sorted here because the order in which the titles are offered is not part of the test.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"more notes", "notes"}));

    d->texts[Field::kProcess] = "note";  // a part of a name offers no titles
    d->events().on_title_press();
    EXPECT_TRUE(d->values[Field::kTitle].empty());
    EXPECT_EQ(d->texts[Field::kTitle], "");
}

TEST(AppCore, QuitClosesTheEditorAndEveryWindowAndEndsWithStatusZero) {
    Core c;
    c.open("notepad.exe", "notes");
    c.start();
    c.app->show_window();
    c.list().double_click(kTitlePosition, 0);
    ASSERT_TRUE(c.list().editor.has_value());
    // Quit arrives with an editor still open, which has to be closed along with the windows. The
    // recorded exit returns, so the state after it can be examined.
    c.root.events().on_quit();
    EXPECT_FALSE(c.list().editor.has_value());
    EXPECT_TRUE(c.toolkit.closed_all);
    // An optional without a value does not equal 0, so this also fails if the exit hook never ran.
    EXPECT_EQ(c.exit_status, 0);
}

TEST(AppCore, TheCloseBoxOnlyHides) {
    Core c;
    c.start();
    c.app->show_window();
    // Set by hand, so that the hidden state checked below is the work of the close.
    c.root.hidden = false;
    c.root.close();
    EXPECT_TRUE(c.root.hidden);
    EXPECT_FALSE(c.exit_status.has_value());
}

}  // namespace
}  // namespace krv

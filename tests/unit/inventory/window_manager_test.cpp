// The inventory merge: live windows, remembered records and the layout file's records, desktop by desktop.
#include "inventory/window_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_world.h"
#include "support/captured_reports.h"
#include "support/window_manager_access.h"

namespace krv::inventory {
namespace {

// Whether the manager's lock is free, asked from another thread: a lock leaked on some path would show
// only there, since the UI thread's own re-entrant lock never blocks it.
bool lock_is_free(const WindowManager& manager) {
    // The lambda writes this local by reference, and join() returns before it is read, so the two
    // threads never touch it at once.
    bool free = false;
    std::thread([&] {
        free = manager.lock().try_lock();
        // The thread that took the lock has to give it back, so the unlock happens inside the
        // lambda; otherwise the probe itself would leave the lock held for the rest of the test.
        if (free) manager.lock().unlock();
    }).join();
    return free;
}

using platform::Hwnd;
using platform::kNoWindow;
using platform::ProcessId;
using platform::Rect;
using sim::SimWorld;
using sim::WindowSpec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The record's rectangle in the platform's terms, for comparing with what a window was given.
Rect rect_of(const WindowData& record) {
    // Records store a width and a height while the platform stores edges: left 5 with width 400
    // gives right edge 405.
    return {record.left, record.top, record.left + record.width, record.top + record.height};
}

// A simulated world with one manager on top of it. Tests put windows, desktops and remembered rows
// in place first, call refresh(), and then read the merged lists through the helpers below.
// Nothing reaches the inventory until that refresh.
class InventoryTest : public ::testing::Test {
  protected:
    // Declared before the manager and the ids, because members are initialised in this order and
    // each of those needs the world.
    SimWorld world;
    // The world plays both parts here: the first argument is the window platform, the second the
    // virtual desktop service.
    WindowManager manager{world, world};
    // The records name only the last part of the path. The two processes use different separators,
    // so "editor.exe" and "viewer" have to come out of a backslash path and a slash path alike.
    ProcessId editor = world.add_process("C:\\Apps\\editor.exe");
    ProcessId viewer = world.add_process("/usr/bin/viewer");
    // The world starts on this desktop, which becomes number 1; the one added next becomes number
    // 2.
    std::string d1 = world.current_desktop_id();
    std::string d2 = world.add_desktop("two");

    // With no desktop given, the tests expect the window on the desktop being shown, which is d1
    // unless a test switches first. The default rectangle is 300 wide and 200 high.
    Hwnd open(ProcessId pid, const std::string& title, const std::string& desktop = "",
              Rect rect = {10, 20, 310, 220}) {
        return world.add_window(WindowSpec{.title = title, .pid = pid, .rect = rect, .desktop_id = desktop});
    }

    // A row of the layout file, as the reader hands it over.
    WindowDataPtr remember(const std::string& process, const std::string& title,
                           std::optional<std::string> desktop_id, int desktop_num,
                           Rect rect = {1, 2, 101, 202}, bool pinned = false) {
        // The row has no window yet and is marked as kept. Edges become sizes here: the default
        // {1, 2, 101, 202} is stored as left 1, top 2, width 100, height 200.
        auto record = std::make_shared<WindowData>(WindowData{.hwnd = kNoWindow,
                                                              .desktop_id = std::move(desktop_id),
                                                              .process = process,
                                                              .title = title,
                                                              .left = rect.left,
                                                              .top = rect.top,
                                                              .width = rect.width(),
                                                              .height = rect.height(),
                                                              .is_pinned = pinned,
                                                              .keep = true,
                                                              .desktop_num = desktop_num});
        // The row goes straight into the saved settings, so no file is needed. The caller gets the
        // row itself, which lets a test tell it apart from the record that the inventory makes out
        // of it.
        test::saved_settings_of(manager).push_back(record);
        return record;
    }

    // Gives the manager's own list, not a copy. A missing desktop is recorded as a failure and
    // answered with a shared empty list, so the calling test can go on without a null dereference.
    const RecordList& list(const std::string& desktop_id) {
        static const RecordList none;
        const auto* found = manager.desktop_windows().find(desktop_id);
        EXPECT_NE(found, nullptr) << "no list for " << desktop_id;
        return found ? *found : none;
    }

    // Titles in list order, so one comparison checks both which records are present and how they
    // are sorted.
    std::vector<std::string> titles(const std::string& desktop_id) {
        std::vector<std::string> out;
        for (const auto& record : list(desktop_id))
            out.push_back(record->title);
        return out;
    }

    // The one record with this title anywhere in the inventory.
    WindowDataPtr record(const std::string& title) {
        // The search covers the lists of all desktops, so a record filed twice is caught even when
        // the copies sit on different desktops. With no match the failure is recorded and null is
        // returned, so callers should ask only for titles they expect to exist.
        WindowDataPtr found;
        for (const auto& desktop : manager.desktop_windows().lists()) {
            for (const auto& r : desktop.windows) {
                if (r->title != title) continue;
                EXPECT_EQ(found, nullptr) << "two records titled " << title;
                found = r;
            }
        }
        EXPECT_NE(found, nullptr) << "no record titled " << title;
        return found;
    }

    // Desktop ids in the order in which the inventory holds its lists; the tests compare this with
    // the order of the desktops themselves.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const auto& desktop : manager.desktop_windows().lists())
            out.push_back(desktop.desktop_id);
        return out;
    }

    // The member hides the free function of the same name, so the call has to be qualified to
    // reach it instead of itself.
    bool lock_is_free() { return inventory::lock_is_free(manager); }
};

// With nothing remembered, the inventory is just the live windows: each list runs from the topmost
// window down, and a new record takes its rectangle from the window and is not kept.
TEST_F(InventoryTest, ListsLiveWindowsPerDesktopInZOrder) {
    const Hwnd a = open(editor, "A", d1, {-50, 30, 250, 430});
    open(viewer, "B", d2);
    open(editor, "C", d1);  // opened last: topmost
    // A desktop without windows still gets a list of its own, empty rather than absent.
    world.add_desktop("empty");

    manager.refresh();

    ASSERT_EQ(manager.desktops().size(), 3u);
    EXPECT_EQ(keys(), (std::vector<std::string>{d1, d2, manager.desktops()[2].id}));
    EXPECT_THAT(titles(d1), ElementsAre("C", "A"));
    EXPECT_THAT(titles(d2), ElementsAre("B"));
    EXPECT_THAT(list(manager.desktops()[2].id), IsEmpty());

    const auto rec = record("A");
    EXPECT_EQ(rec->hwnd, a);
    EXPECT_EQ(rec->desktop_id, d1);
    EXPECT_EQ(rec->desktop_num, 1);
    EXPECT_EQ(rec->process, "editor.exe");
    // The left edge is negative, as on a monitor to the left of the main one, and has to survive
    // the conversion to width 300 and height 400 and back.
    EXPECT_EQ(rect_of(*rec), (Rect{-50, 30, 250, 430}));
    EXPECT_FALSE(rec->keep);
    EXPECT_FALSE(rec->is_pinned);
    EXPECT_EQ(record("B")->desktop_num, 2);
}

// One ordinary window among three that must not be listed: one of the program's own process, one
// with the taskbar's window class and one that is minimized.
TEST_F(InventoryTest, SkipsNonCandidatesAndTheProgramsOwnWindows) {
    open(editor, "Listed");
    open(world.own_process_id(), "Korrivan");
    world.add_window(
        WindowSpec{.title = "Tray", .class_name = "Shell_TrayWnd", .pid = viewer, .desktop_id = {}});
    world.add_window(WindowSpec{.title = "Small", .pid = viewer, .minimized = true, .desktop_id = {}});

    manager.refresh();

    EXPECT_THAT(titles(d1), ElementsAre("Listed"));
}

// A record and a window belong together when process and title match; the desktop plays no part.
// After binding, position and size come from the record, while handle, desktop id and desktop
// number come from the window.
TEST_F(InventoryTest, BindsARememberedRecordKeepingItsRectangle) {
    const auto saved = remember("editor.exe", "Doc", d2, 2, {5, 6, 405, 306});
    // Desktop and rectangle both differ from the remembered ones, so every check below shows which
    // side supplied the value.
    const Hwnd live = open(editor, "Doc", d1, {700, 700, 900, 900});

    manager.refresh();

    const auto rec = record("Doc");
    EXPECT_NE(rec, saved) << "the file's records are copied into the inventory";
    EXPECT_EQ(rec->hwnd, live);
    EXPECT_TRUE(rec->keep);
    EXPECT_EQ(rec->desktop_id, d1);  // where the window is now
    EXPECT_EQ(rec->desktop_num, 1);
    EXPECT_EQ(rect_of(*rec), (Rect{5, 6, 405, 306}));
    EXPECT_THAT(titles(d1), ElementsAre("Doc"));
    // The record moved to the window's desktop; it must not also stay behind on the one the file
    // named.
    EXPECT_THAT(titles(d2), IsEmpty());
}

// The second refresh meets the same key twice, once in the inventory and once in the file. The
// inventory's record has to win, or the edit would be lost and left would fall back to 1.
TEST_F(InventoryTest, KeptRecordsAreCarriedOverAsTheSameObjectsAndWinOverTheFile) {
    remember("editor.exe", "Doc", d1, 1);
    open(editor, "Doc");
    const Hwnd temp = open(viewer, "Temp");
    manager.refresh();
    const auto first = record("Doc");
    first->left = 999;  // an edit made in the list

    // Temp was never remembered, so its record is not kept and nothing carries it over once the
    // window is gone.
    world.close_window(temp);
    manager.refresh();

    EXPECT_EQ(record("Doc"), first);
    EXPECT_EQ(first->left, 999);
    EXPECT_THAT(titles(d1), ElementsAre("Doc")) << "a window nobody keeps leaves with its window";
}

// A file may remember far more windows than are open: a row that no window binds stays a row until it is
// asked for, and from then on is one record, the same object across refreshes, edits included.
TEST_F(InventoryTest, FileRowsBecomeRecordsOnlyWhenAskedFor) {
    // Three rows for three situations: one bound by a window, one unbound on the same desktop, and
    // one on a desktop that the test leaves alone until the end.
    remember("editor.exe", "Bound", d1, 1);
    remember("editor.exe", "Unbound", d1, 1, {3, 4, 103, 204}, true);
    remember("viewer", "Elsewhere", d2, 2);
    const Hwnd live = open(editor, "Bound");
    manager.refresh();

    const RecordList& own = list(d1);
    ASSERT_EQ(own.size(), 2u);
    // Binding needs a record to hold the handle, so the bound row has already become one, while
    // its unbound neighbour is still a row.
    EXPECT_FALSE(own.is_row(0));
    EXPECT_EQ(own.hwnd(0), live);
    EXPECT_TRUE(own.is_row(1));
    // These accessors take an index and answer for a row as well as for a record; a row has no
    // window, so its handle reads as kNoWindow.
    EXPECT_EQ(own.title(1), "Unbound");
    EXPECT_TRUE(own.keep(1));
    EXPECT_TRUE(own.is_pinned(1));
    EXPECT_EQ(own.hwnd(1), kNoWindow);
    EXPECT_TRUE(list(d2).is_row(0));

    // Indexing is what asks for the record. It works on a const list too, and asking again must
    // give the same object, or edits made through the first pointer would be lost.
    const WindowDataPtr unbound = own[1];
    EXPECT_FALSE(own.is_row(1));
    EXPECT_EQ(own[1], unbound);
    EXPECT_EQ(rect_of(*unbound), (Rect{3, 4, 103, 204}));
    unbound->left = 999;
    manager.refresh();
    // The list is looked up again because the reference above was taken before the refresh.
    EXPECT_EQ(list(d1).at(1), unbound);
    EXPECT_EQ(unbound->left, 999);
    EXPECT_TRUE(list(d2).is_row(0)) << "never asked for";
}

// A kept record outlives its window: the handle is cleared, while desktop and rectangle stay as
// they were, ready for the window to be opened again.
TEST_F(InventoryTest, ARecordWhoseWindowIsClosedStaysUnbound) {
    remember("viewer", "Photo", d2, 2, {30, 40, 630, 440});
    const Hwnd live = open(viewer, "Photo", d2);
    manager.refresh();
    // Without this check the test could pass on a record that had never been bound, since its
    // handle would be kNoWindow from the start.
    ASSERT_EQ(record("Photo")->hwnd, live);

    world.close_window(live);
    manager.refresh();

    const auto rec = record("Photo");
    EXPECT_EQ(rec->hwnd, kNoWindow);
    EXPECT_EQ(rec->desktop_id, d2);
    EXPECT_EQ(rec->desktop_num, 2);
    EXPECT_EQ(rect_of(*rec), (Rect{30, 40, 630, 440}));
    EXPECT_THAT(titles(d2), ElementsAre("Photo"));
}

// One record takes one window. The second window with the same process and title gets a record of
// its own, which is not kept.
TEST_F(InventoryTest, OfTwoEqualWindowsTheTopmostBinds) {
    remember("editor.exe", "Untitled", d1, 1);
    const Hwnd lower = open(editor, "Untitled");
    // Opened last, so it lies above the other and is met first.
    const Hwnd upper = open(editor, "Untitled");

    manager.refresh();

    const auto& records = list(d1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->hwnd, upper);
    EXPECT_TRUE(records[0]->keep);
    EXPECT_EQ(records[1]->hwnd, lower);
    EXPECT_FALSE(records[1]->keep);
}

// Records with one key are all carried (an edit in the list can give two records the same title); each
// binds the topmost window that no record before it has taken.
TEST_F(InventoryTest, EqualRecordsBindEqualWindowsInZOrder) {
    remember("editor.exe", "Untitled", d1, 1);
    const Hwnd lower = open(editor, "Untitled");
    manager.refresh();
    const WindowDataPtr first = list(d1).at(0);
    // The copy includes the handle, so for now both records point at the lower window. The next
    // refresh has to bind afresh instead of trusting the handles it finds.
    auto twin = std::make_shared<WindowData>(*first);
    twin->left = 77;
    test::desktop_windows_of(manager).find(d1)->push_back(twin);
    const Hwnd upper = open(editor, "Untitled");

    manager.refresh();

    const auto& records = list(d1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], first);
    // The first record changes windows here: it held the lower one before, but the new topmost
    // window comes first in z-order, and the twin takes what is left.
    EXPECT_EQ(records[0]->hwnd, upper);
    EXPECT_EQ(records[1], twin);
    EXPECT_EQ(records[1]->hwnd, lower);
}

// The desktop is taken from the window again at each refresh, so moving a window moves its bound
// record to the other list and updates both id and number.
TEST_F(InventoryTest, ARecordFollowsItsWindowToAnotherDesktop) {
    remember("editor.exe", "Doc", d1, 1);
    const Hwnd live = open(editor, "Doc", d1);
    manager.refresh();

    world.place_on_desktop(live, d2);
    manager.refresh();

    EXPECT_THAT(titles(d1), IsEmpty());
    EXPECT_THAT(titles(d2), ElementsAre("Doc"));
    EXPECT_EQ(record("Doc")->desktop_id, d2);
    EXPECT_EQ(record("Doc")->desktop_num, 2);
}

// A desktop that no longer exists: the record waits on the first desktop and keeps what it
// remembered, so it goes back once that desktop exists again.
TEST_F(InventoryTest, ARecordOfAMissingDesktopIsFiledUnderTheFirst) {
    // Only two desktops exist, so neither the id "old-3" nor the number 3 leads anywhere. The
    // second row has no id at all and must end up in the same place.
    remember("editor.exe", "Gone id", std::string("old-3"), 3);
    remember("editor.exe", "No id", std::nullopt, 3);

    manager.refresh();

    EXPECT_THAT(titles(d1), ElementsAre("Gone id", "No id"));
    // Being listed under the first desktop does not rewrite the record: its own id and number
    // still name the place it came from.
    EXPECT_EQ(record("Gone id")->desktop_id, "old-3");
    EXPECT_EQ(record("Gone id")->desktop_num, 3);
    EXPECT_EQ(record("No id")->desktop_id, std::nullopt);
    EXPECT_EQ(record("No id")->desktop_num, 3);
}

// When a record's id is no longer known, its desktop number decides: number 2 leads to the second
// desktop whatever its id is now. The rule holds both for a record already in the inventory and
// for a row still in the saved settings.
TEST_F(InventoryTest, RecordsFollowTheirDesktopNumberWhenIdsChange) {
    remember("viewer", "Carried", d2, 2);
    manager.refresh();
    ASSERT_THAT(titles(d2), ElementsAre("Carried"));

    world.recreate_desktops();
    remember("editor.exe", "From file", d2, 2);  // read before the desktops changed
    manager.refresh();

    ASSERT_EQ(manager.desktops().size(), 2u);
    const std::string new_d2 = manager.desktops()[1].id;
    // If the ids had stayed the same, the records would be found by id and the checks below would
    // prove nothing about numbers.
    ASSERT_NE(new_d2, d2);
    // The record already in the inventory comes before the row added from the file.
    EXPECT_THAT(titles(new_d2), ElementsAre("Carried", "From file"));
    EXPECT_EQ(record("Carried")->desktop_id, new_d2);
    EXPECT_EQ(record("From file")->desktop_id, new_d2);
}

// The processes match, but an empty title is no key to bind by. The record stays unbound and the
// window is listed separately, after it.
TEST_F(InventoryTest, ARecordWithAnEmptyTitleNeverBinds) {
    remember("editor.exe", "", d1, 1);
    const Hwnd live = open(editor, "Doc");

    manager.refresh();

    const auto& records = list(d1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->title, "");
    EXPECT_EQ(records[0]->hwnd, kNoWindow);
    EXPECT_EQ(records[1]->hwnd, live);
    EXPECT_FALSE(records[1]->keep);
}

// Process and title form the key, without the desktop, so the second row is a duplicate although
// it names another desktop and is dropped. The surviving width of 100 shows that the first row
// won; the second would have given 200.
TEST_F(InventoryTest, TheFirstOfEqualFileRowsWins) {
    remember("editor.exe", "Doc", d1, 1, {0, 0, 100, 100});
    remember("editor.exe", "Doc", d2, 2, {50, 50, 250, 250});
    remember("editor.exe", "doc", d2, 2);  // another key: case counts

    manager.refresh();

    EXPECT_THAT(titles(d1), ElementsAre("Doc"));
    EXPECT_EQ(record("Doc")->width, 100);
    EXPECT_THAT(titles(d2), ElementsAre("doc"));
}

// get_windows() gives the desktop's own records and adds the pinned ones listed elsewhere, since a
// pinned window is visible on each desktop.
TEST_F(InventoryTest, PinnedRecordsAreReturnedForEveryDesktop) {
    // Switched before the windows are listed, so the pinned one is filed under d2 and has to be
    // fetched from there when d1 is asked for.
    world.set_current_desktop(d2);
    const Hwnd pinned =
        world.add_window(WindowSpec{.title = "Clock", .pid = viewer, .desktop_id = {}, .pinned = true});
    open(editor, "One", d1);
    open(editor, "Two", d2);
    manager.refresh();
    ASSERT_EQ(record("Clock")->desktop_id, d2) << "pinned windows are listed with the shown desktop";
    ASSERT_TRUE(record("Clock")->is_pinned);

    auto titles_of = [](const std::vector<WindowDataPtr>& records) {
        std::vector<std::string> out;
        for (const auto& r : records)
            out.push_back(r->title);
        return out;
    };
    EXPECT_THAT(titles_of(manager.get_windows(d1)), ElementsAre("One", "Clock"));
    // Clock is in this desktop's own list already and must not be added a second time.
    EXPECT_THAT(titles_of(manager.get_windows(d2)), ElementsAre("Two", "Clock"));
    // An unknown id is not an error; only the pinned records remain.
    EXPECT_THAT(titles_of(manager.get_windows("no such desktop")), ElementsAre("Clock"));

    const auto shared = manager.get_windows(d1);
    EXPECT_EQ(shared[1], record("Clock")) << "records are shared, not copied";
    EXPECT_EQ(shared[1]->hwnd, pinned);
}

// The index counts from 0 while desktop numbers count from 1, so index 1 is desktop number 2. An
// index below zero or past the end, like an unknown id, gives no value instead of throwing.
TEST_F(InventoryTest, DesktopLookUpsByZeroBasedIndexAndById) {
    manager.refresh();
    EXPECT_EQ(manager.get_desktop_by_index(0)->id, d1);
    EXPECT_EQ(manager.get_desktop_by_index(1)->id, d2);
    EXPECT_EQ(manager.get_desktop_by_index(2), std::nullopt);
    EXPECT_EQ(manager.get_desktop_by_index(-1), std::nullopt);
    EXPECT_EQ(manager.find_desktop(d2), manager.desktops()[1]);
    EXPECT_EQ(manager.find_desktop("no such desktop"), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------
// One window's failing query costs that window at most; the others are listed as usual.

struct WindowFaultCase {
    // Becomes part of the generated test name, so it has to be unique and consist of letters,
    // digits and underscores.
    std::string name;
    std::string call;  // fails for the window under test only, unless `everywhere`
    bool everywhere;
    bool listed;          // the window is still listed
    // Holds "Unknown" where the process cannot be determined; the window is listed all the same.
    std::string process;  // when listed
    int desktop;          // when listed: 1 or 2
    bool pinned;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const WindowFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowFaultTest : public InventoryTest, public ::testing::WithParamInterface<WindowFaultCase> {};

// One body serves both outcomes. The neighbours have to be listed in order in each case; the
// victim is then either absent or present with the values given by the case.
TEST_P(WindowFaultTest, SkipsOrDegradesOnlyThatWindow) {
    const auto& c = GetParam();
    // The windows are on d1 while d2 is shown, so falling back to the shown desktop can be told
    // from keeping the real one.
    world.set_current_desktop(d2);
    open(viewer, "Before", d1);
    // Opened between the other two, so it also lies between them in z-order: a failure that ended
    // the pass early would lose the window after it.
    const Hwnd victim = world.add_window(WindowSpec{.title = "Victim", .pid = editor, .desktop_id = d1});
    open(viewer, "After", d1);
    // A fault set for kNoWindow hits every call. The image path is looked up by process, not by
    // window, so that case cannot be limited to the victim; the others are therefore checked by
    // title only.
    world.fail_call(c.call, c.everywhere ? kNoWindow : victim);

    manager.refresh();

    std::vector<std::string> others;
    for (const auto& t : titles(d1)) {
        if (t != "Victim") others.push_back(t);
    }
    EXPECT_THAT(others, ElementsAre("After", "Before"));
    // Both desktops are searched, because a victim whose desktop is unknown turns up on d2.
    std::vector<std::string> all = titles(d1);
    for (const auto& t : titles(d2))
        all.push_back(t);
    const bool listed = std::find(all.begin(), all.end(), "Victim") != all.end();
    ASSERT_EQ(listed, c.listed);
    // For an unlisted window the remaining fields of the case are placeholders and must not be
    // compared.
    if (!listed) return;
    const auto rec = record("Victim");
    EXPECT_EQ(rec->hwnd, victim);
    EXPECT_EQ(rec->process, c.process);
    EXPECT_EQ(rec->desktop_id, c.desktop == 1 ? d1 : d2);
    EXPECT_EQ(rec->desktop_num, c.desktop);
    EXPECT_EQ(rec->is_pinned, c.pinned);
}

// The cases fall into two groups. Without a rectangle, title, visibility or class a window is left
// out; without a process, desktop or pinned state it is listed with a substitute: "Unknown", the
// shown desktop or not pinned.
INSTANTIATE_TEST_SUITE_P(
    Faults, WindowFaultTest,
    ::testing::Values(
        WindowFaultCase{"rect", "get_window_rect", false, false, "", 0, false},
        WindowFaultCase{"title", "get_window_text", false, false, "", 0, false},
        WindowFaultCase{"visibility", "is_window_visible", false, false, "", 0, false},
        WindowFaultCase{"class", "get_class_name", false, false, "", 0, false},
        WindowFaultCase{"process_id", "get_window_process_id", false, true, "Unknown", 1, false},
        WindowFaultCase{"image_path", "get_process_image_path", true, true, "Unknown", 1, false},
        // No desktop of its own: shown with the desktop the user is looking at.
        WindowFaultCase{"desktop_id", "window_desktop_id", false, true, "editor.exe", 2, false},
        WindowFaultCase{"pinned_state", "is_window_pinned", false, true, "editor.exe", 1, false}),
    [](const auto& test_case) { return test_case.param.name; });

// The last step of the fallback: a window's own desktop first, then the shown one, then the first.
// Both the window and the shown desktop are d2 here, so only that last step can put the record on
// d1.
TEST_F(InventoryTest, WithoutAnyDesktopAnswerWindowsGoToTheFirstDesktop) {
    world.set_current_desktop(d2);
    open(editor, "Doc", d2);
    manager.refresh();  // learns the desktops while the service answers
    world.fail_call("window_desktop_id");
    world.fail_call("current_desktop");

    manager.refresh();

    EXPECT_THAT(titles(d1), ElementsAre("Doc"));
    EXPECT_EQ(record("Doc")->desktop_num, 1);
}

// The victim lies between the other two in z-order, so windows on both sides of the gap have to be
// listed.
TEST_F(InventoryTest, AWindowClosingDuringTheEnumerationIsLeftOut) {
    open(editor, "Stays");
    const Hwnd victim = open(editor, "Closes");
    open(editor, "Top");
    world.close_during_enumeration(victim, 1);

    manager.refresh();

    EXPECT_THAT(titles(d1), ElementsAre("Top", "Stays"));
}

// A desktop service whose batch lookup is refused as a whole; every other call is the world's.
class NoBatchService : public platform::VirtualDesktopService {
  public:
    // Only a reference is kept, so the world has to outlive the service.
    explicit NoBatchService(SimWorld& world) : world_(world) {}
    std::vector<platform::Desktop> list_desktops() override { return world_.list_desktops(); }
    platform::Desktop current_desktop() override { return world_.current_desktop(); }
    void switch_to_desktop(const platform::Desktop& d) override { world_.switch_to_desktop(d); }
    std::string window_desktop_id(Hwnd h) override { return world_.window_desktop_id(h); }
    bool is_window_pinned(Hwnd h) override { return world_.is_window_pinned(h); }
    void pin_window(Hwnd h) override { world_.pin_window(h); }
    void unpin_window(Hwnd h) override { world_.unpin_window(h); }
    void move_window_to_desktop(Hwnd h, const platform::Desktop& d) override {
        world_.move_window_to_desktop(h, d);
    }
    // The return type has room for a missing answer per window; throwing instead refuses the whole
    // batch, which is the case the caller has to recover from.
    std::vector<std::optional<platform::WindowDesktop>> window_desktops(const std::vector<Hwnd>&) override {
        throw platform::SystemError("window_desktops", "refused");
    }

  private:
    SimWorld& world_;
};

// Asking window by window has to give the same placement as the batch, including the rule that a
// pinned window goes with the shown desktop: Clock was opened on d2 but is listed under number 1.
TEST_F(InventoryTest, ARefusedBatchLookupFallsBackToOneWindowAtATime) {
    open(editor, "One", d1);
    open(editor, "Two", d2);
    world.add_window(WindowSpec{.title = "Clock", .pid = viewer, .desktop_id = d2, .pinned = true});
    // Declared before the manager that is built on it, so it is destroyed after it.
    NoBatchService service(world);
    WindowManager without_batch(world, service);

    without_batch.refresh();

    // Folds title, desktop number and pinned state into one string, such as "Clock@1 pinned", so a
    // single comparison covers placement and order.
    auto where = [](const WindowManager& m) {
        std::vector<std::string> out;
        for (const auto& list : m.desktop_windows().lists()) {
            for (const auto& r : list.windows) {
                out.push_back(r->title + "@" + std::to_string(r->desktop_num) +
                              (r->is_pinned ? " pinned" : ""));
            }
        }
        return out;
    };
    EXPECT_THAT(where(without_batch), ElementsAre("Clock@1 pinned", "One@1", "Two@2"));
}

// ---------------------------------------------------------------------------------------------------
// A failure of the refresh itself: one line on standard output, and the lock is free again.

struct RefreshFaultCase {
    // Used as the suffix of the generated test name, under the same naming rules as for the window
    // faults.
    std::string name;
    std::function<void(SimWorld&)> inject;
    // Makes the failing call again to learn its message, so it has to run while the fault is still
    // in force.
    std::function<std::string(SimWorld&)> failure_text;  // what the failing call says
    bool desktops_listed;                                // the failure came after step one
};

void PrintTo(const RefreshFaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Returns the message of the exception thrown by the call. If nothing is thrown, the test is
// marked as failed here, since the empty text alone would not say why the comparison went wrong.
std::string what_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "the injected fault did not fire";
    return "";
}

class RefreshFaultTest : public InventoryTest, public ::testing::WithParamInterface<RefreshFaultCase> {};

// A good refresh first, then one with the fault, then a good one again. This shows what a failed
// refresh reports, what it leaves behind and that the manager recovers from it.
TEST_P(RefreshFaultTest, WritesOneLineAndReleasesTheLock) {
    remember("editor.exe", "Doc", d1, 1);
    open(editor, "Doc");
    manager.refresh();
    const auto before = record("Doc");
    // Added after the good refresh, so the number of desktops tells how far the failed one got:
    // still 2 if it stopped at listing the desktops, 3 if it stopped later.
    world.add_desktop("three");
    GetParam().inject(world);

    // Has to exist before the refresh, or the line would go to the real output.
    test::CapturedReports reports;
    manager.refresh();

    // The expected text is built before the faults are cleared. Comparing the whole list also
    // rules out a second line.
    EXPECT_EQ(reports.take(),
              std::vector<std::string>{"Error refreshing windows: " + GetParam().failure_text(world)});
    EXPECT_TRUE(lock_is_free());
    EXPECT_EQ(manager.desktops().size(), GetParam().desktops_listed ? 3u : 2u);
    if (!GetParam().desktops_listed) {
        EXPECT_EQ(keys(), (std::vector<std::string>{d1, d2})) << "nothing changed";
        // The same object, not merely an equal one, so pointers held elsewhere still refer to the
        // listed record.
        EXPECT_EQ(record("Doc"), before);
    }

    // A failure before anything changed keeps the inventory's own records; after a failed
    // enumeration the remembered window comes back from the layout file.
    world.clear_faults();
    // Availability is a separate switch from the injected faults, so both are reset whichever case
    // ran.
    world.set_desktop_service_available(true);
    manager.refresh();
    if (!GetParam().desktops_listed) {
        EXPECT_EQ(record("Doc"), before);
    }
    // Holds for each case: the window was open all along, so the recovered record has to be bound
    // to it again.
    EXPECT_NE(record("Doc")->hwnd, kNoWindow);
}

// The enumeration case fails only after the desktops were read, hence its true flag. Its message
// is fetched with a callback that returns true, which keeps the enumeration going until it reaches
// the fault.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefreshFaultTest,
    ::testing::Values(
        RefreshFaultCase{"list_desktops", [](SimWorld& w) { w.fail_call("list_desktops"); },
                         [](SimWorld& w) { return what_of([&] { w.list_desktops(); }); }, false},
        RefreshFaultCase{"service_unavailable", [](SimWorld& w) { w.set_desktop_service_available(false); },
                         [](SimWorld& w) { return what_of([&] { w.list_desktops(); }); }, false},
        RefreshFaultCase{
            "enumeration", [](SimWorld& w) { w.fail_enumeration_after(1); },
            [](SimWorld& w) { return what_of([&] { w.enum_windows([](Hwnd) { return true; }); }); }, true}),
    [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace krv::inventory

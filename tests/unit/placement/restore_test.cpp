// Position restore: which record each target window gets, and how it is put back.
#include "placement/restore.h"

#include <gtest/gtest.h>

#include "placement_world.h"

namespace krv::placement {
namespace {

using namespace testing;
using platform::Rect;

// Compared as a whole rectangle, so a change of position or size alone is noticed too.
constexpr Rect kUntouched{100, 100, 740, 580};  // where the sim opens every window

// Only the left edge varies between records; the test fills in 50, 400 and 300 for the rest, so
// the left identifies the record that was used.
struct RecordSpec {
    std::string process;
    std::string title;
    int left;
    bool keep = true;
};
struct WindowSpec {
    std::string process;
    std::string title;
    std::optional<int> expected_left;  // no value: the window is left alone
};
// The order of `records` matters: they are filed in one desktop list in that order, and ties go to
// the earlier one.
struct MatchCase {
    const char* name;
    std::vector<RecordSpec> records;
    std::vector<WindowSpec> windows;
};

class RestoreMatching : public ::testing::TestWithParam<MatchCase> {};

// Every window is a target, listed as not remembered; the records that may match it are remembered only.
TEST_P(RestoreMatching, PicksTheRecordFromLiveProcessAndTitle) {
    PlacementWorld w;
    for (const RecordSpec& r : GetParam().records) {
        WindowData record = kept(r.process, r.title, {r.left, 50, 400, 300}, w.d1);
        // kept() marks its record as remembered, so the flag has to be overwritten before the
        // record is filed.
        record.keep = r.keep;
        // No handle is given, so this entry can supply a rectangle but is not itself a target.
        w.file(w.d1, record);
    }
    std::vector<Hwnd> handles;
    for (const WindowSpec& desc : GetParam().windows) {
        handles.push_back(w.open(desc.process, desc.title));
        // This binds the handle and makes the window a target. The entry holds the window's own
        // rectangle with keep off, so it must not be chosen as the source.
        w.list_unremembered(handles.back());
    }

    // The last argument selects the mode: true is the automatic restore over all desktops, false
    // the manual one for the shown desktop and pinned windows.
    restore_windows(w.world, w.world, w.wm, true);

    for (std::size_t i = 0; i < handles.size(); ++i) {
        const WindowSpec& desc = GetParam().windows[i];
        SCOPED_TRACE(desc.process + " / " + desc.title);
        if (desc.expected_left) {
            EXPECT_EQ(w.rect_of(handles[i]), (Box{*desc.expected_left, 50, 400, 300}.rect()));
        } else {
            EXPECT_EQ(w.rect_of(handles[i]), kUntouched);
            // An unchanged rectangle could also come from a call that set the same values, so the
            // log has to be empty as well.
            EXPECT_TRUE(w.calls_on(handles[i]).empty());
        }
    }
}

// An exact title wins over an empty one wherever it stands: "Doc" gets 20 although the empty title
// with 10 comes first, and "Other" falls back to 10. Within each kind the first record wins, so
// "Else" gets 30 and not 40. A record is not used up by a match: one empty title serves both "A"
// and "B".
INSTANTIATE_TEST_SUITE_P(
    Rules, RestoreMatching,
    ::testing::Values(MatchCase{"ExactTitleBeatsAnEarlierEmptyTitle",
                                {{kEditor, "", 10}, {kEditor, "Doc", 20}},
                                {{kEditor, "Doc", 20}, {kEditor, "Other", 10}}},
                      MatchCase{
                          "FirstKeptRecordWinsAmongEquals",
                          {{kEditor, "Doc", 10}, {kEditor, "Doc", 20}, {kEditor, "", 30}, {kEditor, "", 40}},
                          {{kEditor, "Doc", 10}, {kEditor, "Else", 30}}},
                      MatchCase{"OneEmptyTitleRecordServesEveryWindowOfItsProcess",
                                {{kEditor, "", 10}},
                                {{kEditor, "A", 10}, {kEditor, "B", 10}, {kBrowser, "A", std::nullopt}}},
                      MatchCase{"RecordsNotKeptNeverMatch",
                                {{kEditor, "Doc", 10, false}, {kEditor, "", 20, false}},
                                {{kEditor, "Doc", std::nullopt}}},
                      MatchCase{"ProcessAndTitleCompareExactly",
                                {{kEditor, "doc", 10}, {"Editor.exe", "", 20}, {"editor", "Doc", 30}},
                                {{kEditor, "Doc", std::nullopt}}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Restore, MovesThenSizesInTwoCallsWithoutActivating) {
    PlacementWorld w;
    const Hwnd hwnd = w.open(kEditor, "Doc");
    // With the handle bound and keep on, this one record is both the target and the source of its
    // rectangle.
    w.file(w.d1, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1, false, hwnd));
    const auto foreground = w.world.foreground();

    restore_windows(w.world, w.world, w.wm, true);

    // These are the new-window flags plus 0x10, Win32's no-activate bit: 0x5 becomes 0x15 and 0x6
    // becomes 0x16. A restore may touch many windows and must not take the focus.
    EXPECT_EQ(w.calls_on(hwnd), (std::vector<std::string>{"set_window_pos(10,20,0,0,flags=0x15)",
                                                          "set_window_pos(0,0,300,200,flags=0x16)"}));
    EXPECT_EQ(w.rect_of(hwnd), (Rect{10, 20, 310, 220}));
    EXPECT_EQ(w.world.foreground(), foreground);
}

// The inventory lists the windows topmost first (and a layout file saved from it keeps that order); moving
// them in that order would uncover every window below again and again. Moves and sizes go bottom up.
TEST(Restore, MovesAndSizesGoFromTheBottomOfTheStackUp) {
    PlacementWorld w;
    const Hwnd bottom = w.open(kEditor, "Bottom");
    const Hwnd middle = w.open(kEditor, "Middle");
    const Hwnd top = w.open(kEditor, "Top");
    w.world.raise(bottom);  // now the topmost: the stack is bottom, top, middle from the top down
    for (const Hwnd hwnd : {bottom, top, middle}) {  // as a refresh files them: topmost first
        const std::string title = w.world.window(hwnd)->title;
        w.file(w.d1, kept(kEditor, title, {10, 20, 300, 200}, w.d1, false, hwnd));
    }

    restore_windows(w.world, w.world, w.wm, true);

    std::vector<std::pair<std::string, Hwnd>> order;
    for (const auto& call : w.world.calls("set_window_pos"))
        order.emplace_back(call.detail.starts_with("0,0,") ? "size" : "move", call.hwnd);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, Hwnd>>{{"move", middle},
                                                                {"move", top},
                                                                {"move", bottom},
                                                                {"size", middle},
                                                                {"size", top},
                                                                {"size", bottom}}));
}

TEST(Restore, RecordWithoutWindowIsNeverATarget) {
    PlacementWorld w;
    // The window is open but the inventory has not bound it: only bound handles are targets.
    w.open(kEditor, "Doc");
    w.file(w.d1, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1));

    restore_windows(w.world, w.world, w.wm, true);
    restore_windows(w.world, w.world, w.wm, false);

    // The log runs across both restores, so one check covers the automatic and the manual mode.
    EXPECT_TRUE(w.world.calls().empty());
}

// Three bound windows: one on the shown desktop, one on the other, one pinned from the other.
struct TwoDesktops : PlacementWorld {
    // These initialisers run after the PlacementWorld base is built, so the desktops and processes
    // they use already exist.
    Hwnd here = open(kEditor, "Here", d1);
    Hwnd there = open(kEditor, "There", d2);
    Hwnd pinned_there =
        world.add_window({.title = "Pinned", .pid = editor, .desktop_id = d2, .pinned = true});

    TwoDesktops() {
        file(d1, kept(kEditor, "Here", {10, 10, 300, 200}, d1, false, here));
        file(d2, kept(kEditor, "There", {20, 20, 300, 200}, d2, false, there));
        // Filed under d2, which is not shown, while the record names d1 and is pinned. A manual
        // restore is still expected to treat it.
        file(d2, kept(kEditor, "Pinned", {30, 30, 300, 200}, d1, true, pinned_there));
    }
};

TEST(Restore, AutomaticTreatsEveryDesktopManualOnlyTheShownOneAndPinned) {
    TwoDesktops auto_world;
    restore_windows(auto_world.world, auto_world.world, auto_world.wm, true);
    EXPECT_EQ(auto_world.rect_of(auto_world.here).left, 10);
    EXPECT_EQ(auto_world.rect_of(auto_world.there).left, 20);
    EXPECT_EQ(auto_world.rect_of(auto_world.pinned_there).left, 30);

    // A fresh world is needed because the automatic restore has already moved the windows of the
    // first.
    TwoDesktops manual;
    restore_windows(manual.world, manual.world, manual.wm, false);
    EXPECT_EQ(manual.rect_of(manual.here).left, 10);
    EXPECT_EQ(manual.rect_of(manual.there), kUntouched);
    EXPECT_EQ(manual.rect_of(manual.pinned_there).left, 30);
}

TEST(Restore, ManualWithoutCurrentDesktopMovesNothingAutomaticStillDoes) {
    TwoDesktops w;
    // No handle is given: the failure concerns the query for the shown desktop, which only the
    // manual mode depends on to choose its targets.
    w.world.fail_call("current_desktop");

    restore_windows(w.world, w.world, w.wm, false);
    // This must be checked before the automatic restore below, which adds its own calls to the
    // same log.
    EXPECT_TRUE(w.world.calls().empty());

    restore_windows(w.world, w.world, w.wm, true);
    EXPECT_EQ(w.rect_of(w.here).left, 10);
    EXPECT_EQ(w.rect_of(w.there).left, 20);
}

TEST(Restore, MinimisedWindowIsShownWithoutActivationThenMoved) {
    PlacementWorld w;
    const Hwnd other = w.open(kBrowser, "Front");
    const Hwnd hwnd = w.open(kEditor, "Doc");
    w.file(w.d1, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1, false, hwnd));
    // The order of setup matters: the window is minimised after its record was filed, the other
    // window then takes the foreground, and the log is cleared last so that it holds the restore's
    // calls alone.
    w.world.set_minimized(hwnd, true);  // after the last refresh
    w.world.set_foreground_window(other);
    w.world.clear_calls();

    restore_windows(w.world, w.world, w.wm, false);

    // The window is shown before it is moved, and in the variant that does not activate, so the
    // foreground stays with the other window.
    EXPECT_EQ(w.calls_on(hwnd), (std::vector<std::string>{"show_window(show_no_activate)",
                                                          "set_window_pos(10,20,0,0,flags=0x15)",
                                                          "set_window_pos(0,0,300,200,flags=0x16)"}));
    EXPECT_FALSE(w.world.window(hwnd)->minimized);
    EXPECT_EQ(w.world.foreground(), other);
}

// What changed since the last refresh, and where a manual restore leaves the window.
struct DriftCase {
    // The user_ flags are changes made behind the inventory's back; record_pinned is both the
    // recorded state and the one the window starts with.
    const char* name;
    bool record_pinned;
    bool user_moved_to_d2;
    bool user_pinned;
    bool user_unpinned;
    bool expect_pinned;
};

class RestoreDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(RestoreDrift, ManualRestorePutsDesktopAndPinnedStateBack) {
    const DriftCase& c = GetParam();
    PlacementWorld w;
    const Hwnd hwnd =
        w.world.add_window({.title = "Doc", .pid = w.editor, .desktop_id = w.d1, .pinned = c.record_pinned});
    w.file(w.d1, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1, c.record_pinned, hwnd));
    // These act on the simulated window directly and no refresh follows, so the inventory still
    // lists the window under d1. A manual restore therefore has to choose by the inventory: a
    // window now on d2 would be missed if its live desktop decided.
    if (c.user_moved_to_d2) w.world.place_on_desktop(hwnd, w.d2);
    if (c.user_pinned) w.world.set_pinned(hwnd, true);
    if (c.user_unpinned) w.world.set_pinned(hwnd, false);

    restore_windows(w.world, w.world, w.wm, false);

    const auto state = w.world.window(hwnd).value();
    EXPECT_EQ(state.pinned, c.expect_pinned);
    // The desktop is compared only for unpinned windows, as a pinned one reports none of its own.
    if (!c.expect_pinned) {
        EXPECT_EQ(state.desktop_id, w.d1);
    }
    EXPECT_EQ(state.rect, (Rect{10, 20, 310, 220}));
}

// In each case the record overrules the user's change. Unlike new-window placement, a restore does
// unpin: an unpinned record with a window the user pinned ends unpinned.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreDrift,
    ::testing::Values(DriftCase{"MovedToAnotherDesktopComesBack", false, true, false, false, false},
                      DriftCase{"PinnedByTheUserIsUnpinned", false, false, true, false, false},
                      DriftCase{"UnpinnedByTheUserIsPinnedAgain", true, false, false, true, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Restore, DesktopThatNoLongerExistsLeavesTheWindowWhereItIs) {
    PlacementWorld w;
    const Hwnd hwnd = w.open(kEditor, "Doc", w.d2);
    w.file(w.d2, kept(kEditor, "Doc", {10, 20, 300, 200}, "gone", false, hwnd));

    restore_windows(w.world, w.world, w.wm, true);

    // Failed calls are logged too, so an empty list means the move was not even tried. The
    // rectangle is still applied, on d2.
    EXPECT_TRUE(w.world.calls("move_window_to_desktop").empty());
    EXPECT_EQ(w.world.window(hwnd)->desktop_id, w.d2);
    EXPECT_EQ(w.rect_of(hwnd).left, 10);
}

// A pinned window reports no desktop of its own; its bound record names the desktop shown at the
// refresh. Moving it there would unpin it, for the pinned step to pin it again.
TEST(Restore, BoundPinnedWindowIsOnlyMovedAndSized) {
    PlacementWorld w;
    const Hwnd hwnd = w.world.add_window({.title = "Doc", .pid = w.editor, .desktop_id = "", .pinned = true});
    test::saved_settings_of(w.wm).push_back(
        std::make_shared<WindowData>(kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1, true)));
    w.wm.refresh();
    w.world.clear_calls();

    restore_windows(w.world, w.world, w.wm, true);

    EXPECT_EQ(w.calls_on(hwnd), (std::vector<std::string>{"set_window_pos(10,20,0,0,flags=0x15)",
                                                          "set_window_pos(0,0,300,200,flags=0x16)"}));
    EXPECT_TRUE(w.world.window(hwnd)->pinned);
}

struct FaultCase {
    const char* call;
    bool still_placed;  // whether the faulted window gets its rectangle all the same
};

class RestoreFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RestoreFaults, FailureOnOneWindowDoesNotStopTheOthers) {
    PlacementWorld w;
    const Hwnd first = w.open(kEditor, "First");
    const Hwnd second = w.open(kEditor, "Second");
    // The record names d2 while the window is on the shown desktop, so the desktop move is really
    // needed. This window is also filed ahead of the second, so a failure that ended the loop
    // would leave the second unplaced.
    w.file(w.d1, kept(kEditor, "First", {10, 20, 300, 200}, w.d2, false, first));
    w.file(w.d1, kept(kEditor, "Second", {30, 40, 300, 200}, w.d1, false, second));
    w.world.fail_call(GetParam().call, first);

    restore_windows(w.world, w.world, w.wm, true);

    EXPECT_EQ(w.rect_of(first) == (Rect{10, 20, 310, 220}), GetParam().still_placed);
    EXPECT_EQ(w.rect_of(second), (Rect{30, 40, 330, 240}));
}

// Failures in the desktop and pin steps are passed over and the rectangle is still set. Without
// the title there is no match, and a failed minimised check or move ends the work on that window
// only.
INSTANTIATE_TEST_SUITE_P(Calls, RestoreFaults,
                         ::testing::Values(FaultCase{"get_window_text", false}, FaultCase{"is_iconic", false},
                                           FaultCase{"set_window_pos", false},
                                           FaultCase{"window_desktop_id", true},
                                           FaultCase{"move_window_to_desktop", true},
                                           FaultCase{"is_window_pinned", true}),
                         [](const auto& tp) { return std::string(tp.param.call); });

TEST(Restore, FailedMoveSkipsTheSize) {
    PlacementWorld w;
    const Hwnd hwnd = w.open(kEditor, "Doc");
    w.file(w.d1, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1, false, hwnd));
    w.world.fail_call("set_window_pos", hwnd);

    restore_windows(w.world, w.world, w.wm, true);

    // One entry only: the size call is not tried after a failed move, so the window is not resized
    // at its old position.
    EXPECT_EQ(w.calls_on(hwnd), (std::vector<std::string>{"set_window_pos(10,20,0,0,flags=0x15) failed"}));
}

}  // namespace
}  // namespace krv::placement

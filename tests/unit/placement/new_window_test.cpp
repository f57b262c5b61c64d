// New-window placement: the record a new window gets from the layout file, and what is done with it.
#include "placement/new_window.h"

#include <gtest/gtest.h>

#include "placement_world.h"

namespace krv::placement {
namespace {

using namespace testing;
using platform::Rect;

// The records in these tests use other left edges, so a left of 100 after a run shows that the
// window was not placed.
constexpr Rect kOpenedAt{100, 100, 740, 580};  // where the sim opens every window

void save(PlacementWorld& w, const WindowData& record) {
    test::saved_settings_of(w.wm).push_back(record);
}

// Part of the work happens inside apply_settings_to_new_window itself; the rest comes back as an
// optional step with a delay. That step waits on the virtual clock until a test advances it, so a
// test can change the world in between. If no step is returned, nothing is scheduled.
void apply(PlacementWorld& w, Hwnd hwnd) {
    if (auto step = apply_settings_to_new_window(w.world, w.world, w.wm, hwnd)) {
        w.ui.schedule(step->delay_ms, std::move(step->run));
    }
}

TEST(NewWindow, WindowWithoutRecordIsLeftAlone) {
    PlacementWorld w;
    // The empty title fits any window, so only the process keeps this record from matching. A
    // wrong match would show up as pin, move or placement calls.
    save(w, kept(kBrowser, "", {10, 20, 300, 200}, w.d2, true));
    const Hwnd hwnd = w.open(kEditor, "Doc");

    apply(w, hwnd);
    w.ui.run_until_idle();

    EXPECT_TRUE(w.world.calls().empty());
}

TEST(NewWindow, PlacementStepRunsAt200MsMovingThenSizingWithActivation) {
    PlacementWorld w;
    save(w, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1));
    const Hwnd hwnd = w.open(kEditor, "Doc");

    apply(w, hwnd);
    // Stopping at 199 ms and then adding 1 ms pins the delay to exactly 200 ms: neither earlier
    // nor later would pass.
    w.ui.advance(199);
    EXPECT_TRUE(w.calls_on(hwnd).empty());
    EXPECT_EQ(w.rect_of(hwnd), kOpenedAt);

    w.ui.advance(1);
    // As Win32 SetWindowPos flags, 0x5 is no-size (0x1) plus no-z-order (0x4), so the zero width
    // and height are ignored; 0x6 is no-move (0x2) plus no-z-order. The no-activate bit 0x10 is
    // absent, unlike in a restore.
    EXPECT_EQ(w.calls_on(hwnd), (std::vector<std::string>{"set_window_pos(10,20,0,0,flags=0x5)",
                                                          "set_window_pos(0,0,300,200,flags=0x6)"}));
    EXPECT_EQ(w.rect_of(hwnd), (Rect{10, 20, 310, 220}));
}

// A save between the match and the step re-reads the layout file; the step keeps the record it matched.
TEST(NewWindow, PlacementStepKeepsTheRecordItMatched) {
    PlacementWorld w;
    save(w, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1));
    const Hwnd hwnd = w.open(kEditor, "Doc");

    apply(w, hwnd);
    test::saved_settings_of(w.wm).clear();
    save(w, kept(kEditor, "Doc", {70, 20, 500, 200}, w.d1));
    w.ui.run_until_idle();

    EXPECT_EQ(w.rect_of(hwnd), (Rect{10, 20, 310, 220}));
}

TEST(NewWindow, WindowClosedBeforeTheStepEndsItAfterTheFirstCall) {
    PlacementWorld w;
    save(w, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d1));
    const Hwnd hwnd = w.open(kEditor, "Doc");

    apply(w, hwnd);
    // The step is already scheduled when the window goes, so it runs against a dead handle. A size
    // call after the failed move would add a second entry to the log.
    w.world.close_window(hwnd);
    w.ui.run_until_idle();

    EXPECT_EQ(w.calls_on(hwnd), (std::vector<std::string>{"set_window_pos(10,20,0,0,flags=0x5) failed"}));
}

TEST(NewWindow, MovesToTheRecordsDesktopWithoutSwitching) {
    PlacementWorld w;
    save(w, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d2));
    const Hwnd hwnd = w.open(kEditor, "Doc", w.d1);

    apply(w, hwnd);
    w.ui.run_until_idle();

    EXPECT_EQ(w.world.window(hwnd)->desktop_id, w.d2);
    EXPECT_EQ(w.world.current_desktop_id(), w.d1);
    EXPECT_TRUE(w.world.calls("switch_to_desktop").empty());
    EXPECT_EQ(w.rect_of(hwnd), (Rect{10, 20, 310, 220}));
}

struct PinCase {
    const char* name;
    bool record_pinned;
    bool window_pinned;
    bool expect_pinned;
};

class NewWindowPin : public ::testing::TestWithParam<PinCase> {};

// The clock is not advanced here: pinning has to be finished when apply returns, without waiting
// for the delayed step.
TEST_P(NewWindowPin, PinsButNeverUnpins) {
    const PinCase& c = GetParam();
    PlacementWorld w;
    save(w, kept(kEditor, "", {10, 20, 300, 200}, w.d1, c.record_pinned));
    const Hwnd hwnd =
        w.world.add_window({.title = "Doc", .pid = w.editor, .desktop_id = "", .pinned = c.window_pinned});

    apply(w, hwnd);

    EXPECT_EQ(w.world.window(hwnd)->pinned, c.expect_pinned);
    EXPECT_TRUE(w.world.calls("unpin_window").empty());
    EXPECT_TRUE(w.world.calls("move_window_to_desktop").empty());
}

// The record's flag can only add a pin: false on a pinned window still ends pinned. The names
// become test names, so they are limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, NewWindowPin,
                         ::testing::Values(PinCase{"PinnedRecordPins", true, false, true},
                                           PinCase{"UnpinnedRecordLeavesAPinnedWindowPinned", false, true,
                                                   true},
                                           PinCase{"BothPinnedNothingToDo", true, true, true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Each record in a case has its own left edge, so the final left tells which record won.
struct OrderCase {
    const char* name;
    std::vector<WindowData> records;  // in file order
    const char* title;
    int expected_left;  // 100: not placed
};

class NewWindowMatch : public ::testing::TestWithParam<OrderCase> {};

// One pass in file order: the first record of the process whose title is empty or equal wins.
TEST_P(NewWindowMatch, FirstFittingRecordInFileOrder) {
    PlacementWorld w;
    for (const WindowData& r : GetParam().records)
        save(w, r);
    const Hwnd hwnd = w.open(kEditor, GetParam().title);

    apply(w, hwnd);
    w.ui.run_until_idle();

    EXPECT_EQ(w.rect_of(hwnd).left, GetParam().expected_left);
}

// An empty title is not a fallback here: placed first, it takes "Doc" (left 10) even with an exact
// record behind it. Swapping the two gives 20. A restore decides differently and prefers the exact
// title.
INSTANTIATE_TEST_SUITE_P(
    Files, NewWindowMatch,
    ::testing::Values(
        OrderCase{"AnyTitleEarlierWins",
                  {kept(kEditor, "", {10, 0, 300, 200}), kept(kEditor, "Doc", {20, 0, 300, 200})},
                  "Doc",
                  10},
        OrderCase{"ExactEarlierWins",
                  {kept(kEditor, "Doc", {20, 0, 300, 200}), kept(kEditor, "", {10, 0, 300, 200})},
                  "Doc",
                  20},
        OrderCase{"OtherTitleFallsToAnyTitle",
                  {kept(kEditor, "Doc", {20, 0, 300, 200}), kept(kEditor, "", {10, 0, 300, 200})},
                  "Untitled - Editor",
                  10},
        OrderCase{"TitleComparesExactly", {kept(kEditor, "doc", {20, 0, 300, 200})}, "Doc", 100},
        OrderCase{"OtherProcessNeverMatches", {kept(kBrowser, "", {20, 0, 300, 200})}, "Doc", 100}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct NewWindowFault {
    const char* call;
    bool record_pinned;
    bool placed;
};

class NewWindowFaults : public ::testing::TestWithParam<NewWindowFault> {};

// The record names d2 and the window opens on the shown desktop, so a desktop move is due in each
// case. The no-throw check covers the immediate part; the delayed step runs afterwards.
TEST_P(NewWindowFaults, DesktopStepsFailQuietlyAndTheWindowIsStillPlaced) {
    PlacementWorld w;
    save(w, kept(kEditor, "Doc", {10, 20, 300, 200}, w.d2, GetParam().record_pinned));
    const Hwnd hwnd = w.open(kEditor, "Doc");
    w.world.fail_call(GetParam().call, hwnd);

    EXPECT_NO_THROW(apply(w, hwnd));
    w.ui.run_until_idle();

    // Comparing against the flag works both ways: a case marked as not placed fails if the window
    // does reach the rectangle.
    EXPECT_EQ(w.rect_of(hwnd) == (Rect{10, 20, 310, 220}), GetParam().placed);
}

// Only the title is essential, since without it the window cannot be matched to "Doc". The pin
// calls are paired with a pinned record so that there is a pin to apply.
INSTANTIATE_TEST_SUITE_P(Calls, NewWindowFaults,
                         ::testing::Values(NewWindowFault{"window_desktop_id", false, true},
                                           NewWindowFault{"move_window_to_desktop", false, true},
                                           NewWindowFault{"is_window_pinned", true, true},
                                           NewWindowFault{"pin_window", true, true},
                                           NewWindowFault{"get_window_text", false, false}),
                         [](const auto& tp) { return std::string(tp.param.call); });

}  // namespace
}  // namespace krv::placement

// The window API's contract: enumeration order, queries, moves and sizes, activation, failures.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/contract/contract.h"
#include "support/wait.h"

namespace krv::contract {

// A blank run is never copied when met; it only marks a space as owed, which the next other
// character pays. Leading and trailing runs therefore leave nothing, and an inner run leaves one
// space: "tab\tand  spaces " becomes "tab and spaces". A title that is empty or all white space
// gives an empty string. The loop goes byte by byte, which is sound for UTF-8 because the bytes of
// a multi-byte character are all 0x80 or above and cannot equal one of these ASCII blanks.
std::string simplified_title(const std::string& title) {
    std::string out;
    bool blank = false;
    for (const char c : title) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            // Before the first kept character nothing is owed, so a leading run disappears.
            blank = !out.empty();
            continue;
        }
        // Written only once another character follows, which is what drops a trailing run.
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

namespace {

using platform::Rect;
using platform::SystemError;
using test::wait_until;
namespace swp = platform::swp;

TEST_P(WindowContract, EnumeratesNewestWindowFirstAndStopsWhenTold) {
    const Hwnd older = open("older");
    const Hwnd newer = open("newer");
    EXPECT_EQ(enumerate_ours(), (std::vector<Hwnd>{newer, older}));

    // The callback returns false on its first visit (1 < 1), so enumeration must end there. Two
    // windows are open, so a backend that ignored the answer would count to at least 2.
    int visits = 0;
    windows().enum_windows([&](Hwnd) { return ++visits < 1; });
    EXPECT_EQ(visits, 1);
}

TEST_P(WindowContract, ActivatedWindowComesFirst) {
    // Both calls have to bring a window to the front of the enumeration, so they share one loop,
    // and the name tells which of them failed.
    const std::vector<std::pair<const char*, std::function<void(platform::WindowApi&, Hwnd)>>> ways = {
        {"set_foreground_window",
         [](platform::WindowApi& api, Hwnd hwnd) { api.set_foreground_window(hwnd); }},
        {"bring_window_to_top", [](platform::WindowApi& api, Hwnd hwnd) { api.bring_window_to_top(hwnd); }},
    };
    for (const auto& [name, activate] : ways) {
        // Opened first, so the next window starts above it. A call that did nothing would leave
        // that other window in front and the wait below would run out.
        const Hwnd below = open(std::string("below ") + name);
        open(std::string("above ") + name);
        activate(windows(), below);
        EXPECT_TRUE(wait_until([&] { return enumerate_ours().front() == below; })) << name;
    }
}

// These are the answers for one ordinary window whose title and class differ from the defaults of
// TestWindow, so a backend cannot pass by returning fixed strings. The owner stays kNoWindow,
// hence the parent expected below.
TEST_P(WindowContract, ReportsWhatACandidateCheckReads) {
    TestWindow desc;
    desc.title = "plain title";
    desc.class_name = "KrvContractClass";
    const Hwnd hwnd = open(desc);
    EXPECT_TRUE(windows().is_window(hwnd));
    EXPECT_TRUE(windows().is_window_visible(hwnd));
    EXPECT_FALSE(windows().is_iconic(hwnd));
    EXPECT_EQ(windows().get_parent(hwnd), platform::kNoWindow);
    EXPECT_EQ(windows().get_window_text(hwnd), "plain title");
    EXPECT_EQ(windows().get_class_name(hwnd), "KrvContractClass");
    // The id the backend reports is itself the key for the path query, so the two answers are
    // checked as the chain a caller would use.
    const platform::ProcessId pid = windows().get_window_process_id(hwnd);
    EXPECT_EQ(pid, harness().expected_pid());
    EXPECT_EQ(windows().get_process_image_path(pid), harness().expected_image_path());
}

// The relation holds one way only: the dialog names its owner, while the owner still reports no
// parent.
TEST_P(WindowContract, OwnedWindowReportsItsOwner) {
    const Hwnd owner = open("owner");
    const Hwnd owned = open("owned dialog", owner);
    EXPECT_EQ(windows().get_parent(owned), owner);
    EXPECT_EQ(windows().get_parent(owner), platform::kNoWindow);
}

TEST_P(WindowContract, TitlesAreUtf8BothWays) {
    const std::optional<std::string> simplifies = harness().lacks(Capability::kExactTitles);
    // Only the third title changes under simplified_title (a tab, a double space and a trailing
    // space). The first two hold single inner spaces and multi-byte characters, and must come back
    // byte for byte on every system.
    for (const std::string title : {"メモ帳 - 無題", "🍣 寿司 📌 done", "tab\tand  spaces "}) {
        const Hwnd hwnd = open(title);
        EXPECT_EQ(windows().get_window_text(hwnd), simplifies ? simplified_title(title) : title);
    }
    // A title changed from outside after the window opened must show too, not just the one it was
    // created with. The new title has one inner space, so it needs no simplified variant.
    const Hwnd renamed = open("before");
    harness().set_title(renamed, "後で 🎯");
    EXPECT_TRUE(wait_until([&] { return windows().get_window_text(renamed) == "後で 🎯"; }));
    // GTEST_SKIP returns from the test, so it stands last: the checks above run on every system
    // first.
    if (simplifies) GTEST_SKIP() << "titles arrive whole, white space simplified: " << *simplifies;
}

TEST_P(WindowContract, MinimisedWindowStaysVisibleAndRestores) {
    const Hwnd hwnd = open("to minimise");
    harness().minimize_window(hwnd);
    EXPECT_TRUE(wait_until([&] { return windows().is_iconic(hwnd); }));
    // Windows calls a minimised window visible; candidate checks rely on both answers being separate.
    EXPECT_TRUE(windows().is_window_visible(hwnd));

    // The window must come back through the API under test, whereas it was minimised from outside
    // through the harness.
    windows().show_window(hwnd, platform::ShowCommand::kShowNoActivate);
    EXPECT_TRUE(wait_until([&] { return !windows().is_iconic(hwnd); }));
    EXPECT_TRUE(windows().is_window_visible(hwnd));
}

TEST_P(WindowContract, SetWindowPosThenGetWindowRect) {
    struct Case {
        const char* name;
        int x, y, cx, cy;
        unsigned flags;
        Rect expected;
    };
    // Every window starts at TestWindow's default rectangle (200,150)-(840,630). The ignored arguments are
    // deliberately odd, so honouring a flag loosely shows.
    const unsigned quiet = swp::kNoZOrder | swp::kNoActivate;
    // The call takes a position and a size, but a Rect holds left, top, right and bottom. "move
    // only" keeps 640x480, so 300+640=940 and 250+480=730; "size only" keeps the corner, so
    // 200+500=700 and 150+400=550. With a negative position the far edges are -300+640=340 and
    // -20+480=460.
    const Case cases[] = {
        {"move only", 300, 250, 1, 1, swp::kNoSize | quiet, {300, 250, 940, 730}},
        {"size only", 7, 7, 500, 400, swp::kNoMove | quiet, {200, 150, 700, 550}},
        {"move and size", 320, 240, 800, 600, quiet, {320, 240, 1120, 840}},
        {"negative position", -300, -20, 640, 480, quiet, {-300, -20, 340, 460}},
    };
    for (const Case& c : cases) {
        const Hwnd hwnd = open(c.name);
        // Two of the cases keep half of the starting rectangle, so their expected values mean
        // something only if the window really starts there.
        ASSERT_EQ(windows().get_window_rect(hwnd), (Rect{200, 150, 840, 630})) << c.name;
        windows().set_window_pos(hwnd, c.x, c.y, c.cx, c.cy, c.flags);
        // Read straight after the call, without waiting: the call returns once the system has acted.
        const Rect got = windows().get_window_rect(hwnd);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << got.left << "," << got.top << "," << got.right
                                   << "," << got.bottom;
    }
}

TEST_P(WindowContract, SetWindowPositionsIsSetWindowPosRequestByRequest) {
    // A batch as a restore sends it (moves, then sizes), with a request that raises among the quiet ones,
    // a closed window and handle 0, which fail alone.
    const unsigned quiet = swp::kNoZOrder | swp::kNoActivate;
    const Hwnd first = open("first");
    const Hwnd second = open("second");
    const Hwnd raised = open("raised");
    const Hwnd closed = closed_window();
    // Opened last and made active, so it is both in front and focused before the batch. Afterwards
    // the focus must still be here, while the raised window may have passed it in the list.
    const Hwnd focused = open("focused");
    windows().set_foreground_window(focused);
    ASSERT_TRUE(wait_until([&] { return harness().active_window() == focused; }));
    // The list has to settle before the batch, or a late rise of this window could be mistaken for
    // an effect of the requests.
    ASSERT_TRUE(wait_until([&] { return enumerate_ours().front() == focused; }));
    const std::vector<platform::WindowPos> requests = {
        {first, 300, 250, 1, 1, swp::kNoSize | quiet},
        {closed, 10, 10, 100, 100, quiet},
        {second, 320, 240, 0, 0, swp::kNoSize | quiet},
        {raised, 260, 170, 0, 0, swp::kNoSize | swp::kNoActivate},
        {platform::kNoWindow, 10, 10, 100, 100, quiet},
        {first, 7, 7, 500, 400, swp::kNoMove | quiet},
        {second, 7, 7, 800, 600, swp::kNoMove | quiet},
    };
    // Where raising needs activating, the raise fails alone, as set_window_pos fails for it.
    const std::optional<std::string> cannot_raise = harness().lacks(Capability::kRaiseWithoutActivation);
    // One answer per request, in request order. The two bad handles sit between good requests, so
    // a batch that stopped at its first failure would give the wrong answers for the later ones.
    EXPECT_EQ(windows().set_window_positions(requests),
              (std::vector<bool>{true, false, true, !cannot_raise, false, true, true}));

    // The first two windows combine a move and a later size: 300+500=800 and 250+400=650 for one,
    // 320+800=1120 and 240+600=840 for the other. The raised window keeps 640x480 at its new
    // corner, but where the raise is refused its move must not happen either, so it keeps the
    // default rectangle.
    const std::vector<std::pair<Hwnd, Rect>> expected = {
        {first, {300, 250, 800, 650}},
        {second, {320, 240, 1120, 840}},
        {raised, cannot_raise ? Rect{200, 150, 840, 630} : Rect{260, 170, 900, 650}}};
    // Read straight after the batch: it returns once the system has acted on all of it.
    for (const auto& [hwnd, rect] : expected) {
        EXPECT_EQ(windows().get_window_rect(hwnd), rect) << hwnd;
    }
    EXPECT_EQ(harness().active_window(), focused) << "no request of the batch activates";
    if (!cannot_raise) {
        EXPECT_TRUE(wait_until([&] { return enumerate_ours().front() == raised; }));
    }
    // An empty batch is valid and gives an empty answer.
    EXPECT_EQ(windows().set_window_positions({}), std::vector<bool>{});
    if (cannot_raise) GTEST_SKIP() << "the raise without activation is refused cleanly: " << *cannot_raise;
}

TEST_P(WindowContract, SetWindowPosActivatesUnlessToldNotToAndRaisesUnlessToldNotTo) {
    // As SetWindowPos does: without kNoActivate the window is activated, which also brings it to the
    // top; without kNoZOrder it goes to the top (no z-order partner means HWND_TOP) but the focus stays.
    struct Case {
        const char* name;
        unsigned flags;
        bool activated;
        bool on_top;
    };
    // The third row is the subtle one: kNoZOrder alone still expects the window on top, because
    // activation raises it whatever that flag says.
    const Case cases[] = {
        {"kNoZOrder | kNoActivate", swp::kNoZOrder | swp::kNoActivate, false, false},
        {"kNoActivate", swp::kNoActivate, false, true},
        {"kNoZOrder", swp::kNoZOrder, true, true},
        {"no flag", 0, true, true},
    };
    const std::optional<std::string> cannot_raise = harness().lacks(Capability::kRaiseWithoutActivation);
    for (const Case& c : cases) {
        // The order matters: the target is opened first and the other window is then activated, so
        // the target starts both below and inactive, and any change to either is visible.
        const Hwnd target = open(std::string("target, ") + c.name);
        const Hwnd focused = open(std::string("focused, ") + c.name);
        windows().set_foreground_window(focused);
        ASSERT_TRUE(wait_until([&] { return harness().active_window() == focused; })) << c.name;
        // Wine reports the new foreground window a moment before its window list has it on top.
        ASSERT_TRUE(wait_until([&] { return enumerate_ours().front() == focused; })) << c.name;

        // Of the four rows only "kNoActivate" gets here, as it alone wants the top without
        // activation. The others are still tested in full on such a system.
        if (cannot_raise && c.on_top && !c.activated) {
            // Refused before anything changes: the window stays where it was, below and inactive.
            EXPECT_THROW(windows().set_window_pos(target, 260, 170, 0, 0, swp::kNoSize | c.flags),
                         SystemError);
            EXPECT_EQ(windows().get_window_rect(target), (Rect{200, 150, 840, 630})) << c.name;
            EXPECT_EQ(harness().active_window(), focused) << c.name;
            EXPECT_EQ(enumerate_ours().front(), focused) << c.name;
            continue;
        }
        windows().set_window_pos(target, 260, 170, 0, 0, swp::kNoSize | c.flags);
        // The move is part of every row, whatever the flags do to focus and order: 260+640=900 and
        // 170+480=650.
        EXPECT_TRUE(wait_until([&] {
            return windows().get_window_rect(target) == Rect{260, 170, 900, 650};
        })) << c.name;
        const Hwnd active = c.activated ? target : focused;
        const Hwnd top = c.on_top ? target : focused;
        // The call returns once the system has acted on it: what it left alone is checked at once.
        if (c.activated) {
            EXPECT_TRUE(wait_until([&] { return harness().active_window() == active; })) << c.name;
        }
        // Where no activation was asked for, this runs without a wait, so a window that wrongly
        // took the focus by the time the call returned is caught.
        EXPECT_EQ(harness().active_window(), active) << c.name;
        if (c.on_top) {
            EXPECT_TRUE(wait_until([&] { return enumerate_ours().front() == top; })) << c.name;
        }
        // As with the focus, an order that should not have changed is read at once; only an
        // expected raise is waited for above.
        EXPECT_EQ(enumerate_ours().front(), top) << c.name;
    }
    if (cannot_raise) GTEST_SKIP() << "the raise without activation is refused cleanly: " << *cannot_raise;
}

TEST_P(WindowContract, EveryCallOnHandleZeroOrAClosedWindowFails) {
    using Call = std::function<void(PlatformHarness&, Hwnd)>;
    // Each call is wrapped in the same signature, so that window, desktop and tray calls can go
    // through one loop. A call added to these interfaces that takes a handle belongs here if it
    // must fail on a dead one.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"is_window_visible", [](PlatformHarness& h, Hwnd w) { h.windows().is_window_visible(w); }},
        {"is_iconic", [](PlatformHarness& h, Hwnd w) { h.windows().is_iconic(w); }},
        {"get_parent", [](PlatformHarness& h, Hwnd w) { h.windows().get_parent(w); }},
        {"get_window_text", [](PlatformHarness& h, Hwnd w) { h.windows().get_window_text(w); }},
        {"get_class_name", [](PlatformHarness& h, Hwnd w) { h.windows().get_class_name(w); }},
        {"get_window_process_id", [](PlatformHarness& h, Hwnd w) { h.windows().get_window_process_id(w); }},
        {"get_window_rect", [](PlatformHarness& h, Hwnd w) { h.windows().get_window_rect(w); }},
        {"set_window_pos",
         [](PlatformHarness& h, Hwnd w) { h.windows().set_window_pos(w, 10, 10, 100, 100, swp::kNoZOrder); }},
        {"show_window",
         [](PlatformHarness& h, Hwnd w) { h.windows().show_window(w, platform::ShowCommand::kRestore); }},
        {"set_foreground_window", [](PlatformHarness& h, Hwnd w) { h.windows().set_foreground_window(w); }},
        {"bring_window_to_top", [](PlatformHarness& h, Hwnd w) { h.windows().bring_window_to_top(w); }},
        {"window_desktop_id", [](PlatformHarness& h, Hwnd w) { h.desktops().window_desktop_id(w); }},
        {"is_window_pinned", [](PlatformHarness& h, Hwnd w) { h.desktops().is_window_pinned(w); }},
        {"pin_window", [](PlatformHarness& h, Hwnd w) { h.desktops().pin_window(w); }},
        {"unpin_window", [](PlatformHarness& h, Hwnd w) { h.desktops().unpin_window(w); }},
        {"move_window_to_desktop",
         [](PlatformHarness& h, Hwnd w) {
             h.desktops().move_window_to_desktop(w, h.desktops().current_desktop());
         }},
        {"post_message",
         [](PlatformHarness& h, Hwnd w) { h.tray().post_message(w, platform::msg::kUser, 0, 0); }},
    };
    const Hwnd closed = closed_window();
    // is_window is left out of the table because it answers false for a dead handle instead of
    // throwing.
    EXPECT_FALSE(windows().is_window(closed));
    EXPECT_FALSE(windows().is_window(platform::kNoWindow));
    // Zero was never a window and the other handle once was one, so a backend has to refuse both
    // kinds.
    for (const Hwnd hwnd : {platform::kNoWindow, closed}) {
        for (const auto& [name, call] : calls) {
            // Only a SystemError passes; returning normally or throwing another type fails the
            // check, and the message names the call and the handle.
            EXPECT_THROW(call(harness(), hwnd), SystemError) << name << " on " << hwnd;
        }
    }
}

TEST_P(WindowContract, VirtualScreenSizeFollowsTheScreen) {
    // Two sizes in turn, so a size read once and kept would be wrong for at least one of them. No
    // wait is needed, as the harness returns only when the backend can see the change.
    for (const platform::Size size : {platform::Size{1280, 720}, platform::Size{1600, 900}}) {
        harness().set_screen_size(size);
        EXPECT_EQ(windows().virtual_screen_size(), size);
    }
}

}  // namespace
}  // namespace krv::contract

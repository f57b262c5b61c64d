// The virtual-desktop service's contract: listing, switching, moving and pinning windows.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/contract/contract.h"
#include "support/wait.h"

namespace krv::contract {
namespace {

using platform::Desktop;
using test::wait_until;

// Compares ids only, so a Desktop whose number or other fields differ still counts as listed; an
// empty list gives false.
bool listed(const std::vector<Desktop>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const Desktop& d) { return d.id == id; });
}

TEST_P(DesktopContract, ListsDesktopsNumberedInOrderWithTheCurrentOneAmongThem) {
    const std::vector<Desktop> list = at_least_three_desktops();
    std::set<std::string> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Numbers count from 1 without gaps: the entry at index 0 has number 1, the one at index 2
        // has number 3.
        EXPECT_EQ(list[i].number, static_cast<int>(i) + 1);
        EXPECT_FALSE(list[i].id.empty());
        ids.insert(list[i].id);
    }
    // The set drops duplicates, so two desktops sharing an id would leave it smaller than the
    // list.
    EXPECT_EQ(ids.size(), list.size()) << "desktop ids must be unique";
    EXPECT_TRUE(listed(list, desktops().current_desktop().id));
    EXPECT_EQ(desktops().list_desktops(), list) << "ids are stable while the desktops exist";
}

TEST_P(DesktopContract, SwitchShowsTheDesktop) {
    const std::vector<Desktop> list = at_least_three_desktops();
    // Taken before the first switch, so that the loop's last step goes back to the desktop that
    // was shown at the start. If that is list[1], the last switch targets the desktop already
    // shown and must succeed too.
    const Desktop home = desktops().current_desktop();
    for (const Desktop& target : {list[2], list[1], home}) {
        desktops().switch_to_desktop(target);
        // A switch may take effect after the call returns, so the id is polled first; the whole
        // record is compared only once it has settled.
        EXPECT_TRUE(wait_until([&] { return desktops().current_desktop().id == target.id; }))
            << target.number;
        EXPECT_EQ(desktops().current_desktop(), target);
    }
}

TEST_P(DesktopContract, NewWindowOpensOnTheCurrentDesktop) {
    const Hwnd hwnd = open("on this desktop");
    // Checked without waiting: a window's desktop must be known as soon as open() returns.
    EXPECT_EQ(desktops().window_desktop_id(hwnd), desktops().current_desktop().id);
    EXPECT_FALSE(desktops().is_window_pinned(hwnd));
}

TEST_P(DesktopContract, MoveToAnotherDesktopKeepsTheWindowVisible) {
    const std::vector<Desktop> list = at_least_three_desktops();
    const std::string here = desktops().current_desktop().id;
    // Picks a desktop other than the shown one: list[1] when list[0] is current, otherwise
    // list[0].
    const Desktop there = list[0].id == here ? list[1] : list[0];

    const Hwnd hwnd = open("travelling");
    desktops().move_window_to_desktop(hwnd, there);
    EXPECT_TRUE(wait_until([&] { return desktops().window_desktop_id(hwnd) == there.id; }));
    // A window on a desktop not shown is still visible: candidate checks must not drop it.
    EXPECT_TRUE(windows().is_window_visible(hwnd));
    EXPECT_FALSE(windows().is_iconic(hwnd));
}

TEST_P(DesktopContract, PinnedWindowReportsAnUnlistedDesktopUntilUnpinned) {
    at_least_three_desktops();
    const Hwnd hwnd = open("pinned");
    desktops().pin_window(hwnd);
    EXPECT_TRUE(wait_until([&] { return desktops().is_window_pinned(hwnd); }));
    // A pinned window still answers with an id instead of throwing, but that id matches no entry
    // of the list.
    EXPECT_FALSE(listed(desktops().list_desktops(), desktops().window_desktop_id(hwnd)));

    desktops().unpin_window(hwnd);
    EXPECT_TRUE(wait_until([&] { return !desktops().is_window_pinned(hwnd); }));
    EXPECT_TRUE(listed(desktops().list_desktops(), desktops().window_desktop_id(hwnd)));
}

TEST_P(DesktopContract, MovingAPinnedWindowLeavesItOnThatDesktopUnpinned) {
    const std::vector<Desktop> list = at_least_three_desktops();
    const Desktop target = list[2];
    const Hwnd hwnd = open("pinned, then moved");
    desktops().pin_window(hwnd);
    // The pin must have taken hold before the move, or the final unpinned check would pass without
    // testing anything.
    ASSERT_TRUE(wait_until([&] { return desktops().is_window_pinned(hwnd); }));

    desktops().move_window_to_desktop(hwnd, target);
    EXPECT_TRUE(wait_until([&] { return desktops().window_desktop_id(hwnd) == target.id; }));
    EXPECT_FALSE(desktops().is_window_pinned(hwnd));
}

TEST_P(DesktopContract, PlacingAWindowOfAnotherDesktopLeavesTheShownDesktop) {
    // New-window placement moves a window to its desktop, then moves and sizes it with activation.
    const std::vector<Desktop> list = at_least_three_desktops();
    const std::string here = desktops().current_desktop().id;
    const Desktop there = list[0].id == here ? list[1] : list[0];
    const Hwnd hwnd = open("placed elsewhere");
    desktops().move_window_to_desktop(hwnd, there);
    // Placing has to start with the window already away from the shown desktop; otherwise the
    // checks below would not cover that case.
    ASSERT_TRUE(wait_until([&] { return desktops().window_desktop_id(hwnd) == there.id; }));

    windows().set_window_pos(hwnd, 300, 200, 0, 0, platform::swp::kNoSize | platform::swp::kNoZOrder);
    windows().set_window_pos(hwnd, 0, 0, 700, 500, platform::swp::kNoMove | platform::swp::kNoZOrder);
    EXPECT_TRUE(wait_until([&] {
        // The rectangle holds edges, not a size: left 300 plus width 700 gives right 1000, and top
        // 200 plus height 500 gives bottom 700.
        return windows().get_window_rect(hwnd) == platform::Rect{300, 200, 1000, 700};
    }));
    EXPECT_EQ(desktops().current_desktop().id, here);
    EXPECT_EQ(desktops().window_desktop_id(hwnd), there.id);
}

TEST_P(DesktopContract, UnknownDesktopIsAFailure) {
    const Hwnd hwnd = open("stays");
    const Desktop nowhere{"no such desktop", 99, ""};
    EXPECT_THROW(desktops().switch_to_desktop(nowhere), platform::SystemError);
    EXPECT_THROW(desktops().move_window_to_desktop(hwnd, nowhere), platform::SystemError);
    // The window opened on the current desktop, so a refused call that still moved the window or
    // switched the desktop would make these ids differ.
    EXPECT_EQ(desktops().window_desktop_id(hwnd), desktops().current_desktop().id);
}

}  // namespace
}  // namespace krv::contract

// The window API's contract for input: who has the keyboard, which modifiers are held, key chords.
#include <optional>
#include <string>
#include <vector>

#include "platform/contract/contract.h"
#include "support/wait.h"

namespace krv::contract {
namespace {

using platform::SystemError;
using test::wait_until;
namespace mod = platform::mod;
namespace vk = platform::vk;

TEST_P(WindowContract, ForegroundWindowIsTheOneLastActivated) {
    const Hwnd first = open("first");
    const Hwnd second = open("second");
    for (const Hwnd hwnd : {first, second, first}) {
        windows().set_foreground_window(hwnd);
        // The call returns once the window is in front: the query agrees at once. (A window manager may
        // pass through "none" a moment later, as openbox does while the focus moves.)
        EXPECT_EQ(windows().foreground_window(), hwnd);
        EXPECT_TRUE(wait_until([&] { return harness().active_window() == hwnd; }));
    }
    // A window that has gone is never reported in front (the system may take a moment to say who is).
    harness().close_window(first);
    EXPECT_TRUE(wait_until([&] { return windows().foreground_window() != first; }));
}

TEST_P(WindowContract, HeldModifiersFollowTheKeyboard) {
    // A system that cannot tell answers none held, and never fails: activation would otherwise never type.
    const std::optional<std::string> unknown = harness().lacks(Capability::kHeldModifiers);
    EXPECT_EQ(windows().held_modifiers(), 0U);
    for (const std::uint32_t held : {mod::kControl, mod::kShift | mod::kAlt, mod::kWin}) {
        harness().set_modifiers_held(held, true);
        if (unknown) {
            EXPECT_EQ(windows().held_modifiers(), 0U) << held;
        } else {
            EXPECT_TRUE(wait_until([&] { return windows().held_modifiers() == held; })) << held;
        }
        harness().set_modifiers_held(held, false);
        EXPECT_TRUE(wait_until([&] { return windows().held_modifiers() == 0; })) << held;
    }
    if (unknown) GTEST_SKIP() << "held modifiers are answered as none, cleanly: " << *unknown;
}

TEST_P(WindowContract, AKeyChordReachesTheForegroundWindowWithItsModifiersAndLeavesNoneHeld) {
    open("in the way");
    const Hwnd target = open("typing target");
    windows().set_foreground_window(target);
    ASSERT_EQ(windows().foreground_window(), target);
    windows().send_key_chord(mod::kControl, vk::k0 + 1);
    windows().send_key_chord(mod::kControl, vk::kTab);
    windows().send_key_chord(0, vk::kA);
    EXPECT_EQ(harness().key_presses(target, 3),
              (std::vector<KeyPress>{{vk::k0 + 1, mod::kControl}, {vk::kTab, mod::kControl}, {vk::kA, 0}}));
    EXPECT_EQ(windows().held_modifiers(), 0U);
}

}  // namespace
}  // namespace krv::contract

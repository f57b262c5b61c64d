// What the contract suite cannot show about the simulated world: its injected faults and its logs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/contract/tray_thread.h"
#include "platform/sim/sim_world.h"

namespace krv::sim {
namespace {

using platform::SystemError;
namespace swp = platform::swp;

// These tests set up a simulated world, inject faults or user actions, and then compare what a
// caller sees with what the world recorded. An injected fault stays in force until clear_faults(),
// so a test that goes on to expect success has to clear it first. Changing calls go to a call log,
// and key chords to a list of key events. The fixture gives each test a fresh world, so no window,
// fault or log entry carries over.
class SimWorldTest : public ::testing::Test {
  protected:
    // Each new window goes on top of the Z order, and enumeration runs from the top down: the
    // window opened last is visited first.
    Hwnd open(const std::string& title) {
        WindowSpec desc;
        desc.title = title;
        return world.add_window(desc);
    }

    // Enumerates, asking is_window of each handle as a caller would; returns (handle, alive) pairs.
    std::vector<std::pair<Hwnd, bool>> enumerate() {
        std::vector<std::pair<Hwnd, bool>> seen;
        world.enum_windows([&](Hwnd hwnd) {
            seen.emplace_back(hwnd, world.is_window(hwnd));
            return true;
        });
        return seen;
    }

    SimWorld world;
};

TEST_F(SimWorldTest, NamedCallFailsForOneWindowOrForAllUntilCleared) {
    using Call = std::function<void(SimWorld&, Hwnd)>;
    // Each name does two jobs: it selects the call that fail_call() breaks, and it is what the
    // thrown SystemError must report as its call.
    const std::vector<std::pair<std::string, Call>> calls = {
        {"get_window_rect", [](SimWorld& w, Hwnd h) { w.get_window_rect(h); }},
        {"get_window_text", [](SimWorld& w, Hwnd h) { w.get_window_text(h); }},
        {"window_desktop_id", [](SimWorld& w, Hwnd h) { w.window_desktop_id(h); }},
        {"set_window_pos", [](SimWorld& w, Hwnd h) { w.set_window_pos(h, 1, 2, 3, 4, swp::kNoZOrder); }},
        {"move_window_to_desktop",
         [](SimWorld& w, Hwnd h) { w.move_window_to_desktop(h, w.current_desktop()); }},
    };
    const Hwnd target = open("target");
    const Hwnd bystander = open("bystander");
    for (const auto& [name, call] : calls) {
        world.fail_call(name, target);
        try {
            // A plain try block, because the exception itself is inspected: it has to name the
            // call that was made to fail.
            call(world, target);
            ADD_FAILURE() << name << " did not fail for its window";
        } catch (const SystemError& e) {
            EXPECT_EQ(e.call(), name);
        }
        EXPECT_NO_THROW(call(world, bystander)) << name << " failed for another window";

        // Without a window the fault applies to every one. The bystander is used to show it, since
        // the target would fail through the earlier fault anyway.
        world.fail_call(name);
        EXPECT_THROW(call(world, bystander), SystemError) << name << " for every window";

        // Has to lift both faults, the one for the target and the general one; the target is
        // subject to both, so its success proves it.
        world.clear_faults();
        EXPECT_NO_THROW(call(world, target)) << name << " after clear_faults";
    }
}

TEST_F(SimWorldTest, WindowlessCallsFailWhenNamed) {
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"enum_windows", [&] { world.enum_windows([](Hwnd) { return true; }); }},
        {"list_desktops", [&] { world.list_desktops(); }},
        {"current_desktop", [&] { world.current_desktop(); }},
        {"virtual_screen_size", [&] { world.virtual_screen_size(); }},
        {"load_icon", [&] { world.load_icon(KRV_ICON_PATH); }},
    };
    for (const auto& [name, call] : calls) {
        // Called once without a fault, so that the failure that follows can only come from the
        // injected one.
        EXPECT_NO_THROW(call()) << name;
        world.fail_call(name);
        EXPECT_THROW(call(), SystemError) << name;
        world.clear_faults();
    }
}

TEST_F(SimWorldTest, EnumerationFailsAfterKWindowsEveryTimeUntilCleared) {
    const Hwnd bottom = open("bottom");
    const Hwnd middle = open("middle");
    open("top");
    // With three windows and a limit of 2, the visitor gets "top" and "middle", and the call
    // throws before it reaches "bottom".
    world.fail_enumeration_after(2);
    // The second attempt shows that the fault is not used up by the first failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<Hwnd> visited;
        EXPECT_THROW(world.enum_windows([&](Hwnd hwnd) {
            visited.push_back(hwnd);
            return true;
        }),
                     SystemError);
        EXPECT_EQ(visited.size(), 2u) << "windows visited before the failure stay visited";
    }
    // A visitor that stops before the failing point never sees it.
    int visits = 0;
    // The first visit makes visits 1, and 1 < 1 is false, so the visitor stops after one window,
    // short of the two after which the fault strikes.
    EXPECT_NO_THROW(world.enum_windows([&](Hwnd) { return ++visits < 1; }));

    world.clear_faults();
    EXPECT_EQ(enumerate().size(), 3u);
    EXPECT_EQ(enumerate().back().first, bottom);
    EXPECT_EQ(enumerate()[1].first, middle);
}

// An enumeration goes on with the windows it started with, so a caller can be handed a handle
// whose window has gone. Code that queries windows inside the visitor has to expect that.
TEST_F(SimWorldTest, WindowClosedMidEnumerationIsStillVisitedButGone) {
    const Hwnd victim = open("victim");  // bottom of the Z order: visited last
    const Hwnd middle = open("middle");
    const Hwnd top = open("top");
    world.close_during_enumeration(victim, 1);

    const std::vector<std::pair<Hwnd, bool>> expected = {{top, true}, {middle, true}, {victim, false}};
    EXPECT_EQ(enumerate(), expected);
    // The two ways of asking differ for a closed window: the platform call throws, while the
    // simulation's own window() returns an empty optional.
    EXPECT_THROW(world.get_window_rect(victim), SystemError);
    EXPECT_FALSE(world.window(victim).has_value());

    // Only that enumeration: the next one simply no longer has the window.
    const std::vector<std::pair<Hwnd, bool>> after = {{top, true}, {middle, true}};
    EXPECT_EQ(enumerate(), after);
}

TEST_F(SimWorldTest, CallLogHoldsChangingCallsWithArgumentsAndOutcome) {
    const Hwnd hwnd = open("logged");
    const std::string other_desktop = world.add_desktop("two");
    // Drops whatever the set-up may have logged, so the indexes below count from the first call of
    // interest.
    world.clear_calls();

    world.get_window_rect(hwnd);  // queries are not logged
    world.set_window_pos(hwnd, 10, 20, 0, 0, swp::kNoSize | swp::kNoZOrder | swp::kNoActivate);
    world.move_window_to_desktop(hwnd, {other_desktop, 2, "two"});
    world.pin_window(hwnd);
    // Fails by itself, without an injected fault, because there is no window to activate. The
    // unpin below fails through a fault; both kinds are logged with ok false.
    EXPECT_THROW(world.set_foreground_window(platform::kNoWindow), SystemError);
    world.fail_call("unpin_window", hwnd);
    EXPECT_THROW(world.unpin_window(hwnd), SystemError);

    const std::vector<CallRecord> log = world.calls();
    // Six calls were made since the log was cleared, and the rect query is not among the records.
    // The assertion also keeps the indexing below within bounds.
    ASSERT_EQ(log.size(), 5u);
    const auto expect_record = [&](std::size_t i, const char* call, Hwnd h, const std::string& detail,
                                   bool ok) {
        EXPECT_EQ(log[i].call, call) << i;
        EXPECT_EQ(log[i].hwnd, h) << i;
        EXPECT_EQ(log[i].detail, detail) << i;
        EXPECT_EQ(log[i].ok, ok) << i;
    };
    // The arguments are logged as passed: the zero size is there although kNoSize makes it
    // irrelevant. The flags are 0x1 for no size, 0x4 for no Z order and 0x10 for no activation,
    // together 0x15.
    expect_record(0, "set_window_pos", hwnd, "10,20,0,0,flags=0x15", true);
    // Of the desktop passed in, only the id goes into the detail, not its number or name.
    expect_record(1, "move_window_to_desktop", hwnd, other_desktop, true);
    expect_record(2, "pin_window", hwnd, "", true);
    expect_record(3, "set_foreground_window", platform::kNoWindow, "", false);
    expect_record(4, "unpin_window", hwnd, "", false);

    ASSERT_EQ(world.calls("pin_window").size(), 1u);
    EXPECT_TRUE(world.calls("switch_to_desktop").empty());
    world.clear_calls();
    EXPECT_TRUE(world.calls().empty());
}

TEST_F(SimWorldTest, KeyChordsRecordTheForegroundWindowAndTheUsersModifiersAtTheTime) {
    const Hwnd first = open("first");
    const Hwnd second = open("second");
    world.set_foreground_window(first);
    // Held by the user and not part of the chord, so the events below must carry it in held
    // without any Shift press or release of their own.
    world.hold_modifiers(platform::mod::kShift);
    world.send_key_chord(platform::mod::kControl | platform::mod::kAlt, platform::vk::kTab);
    world.release_modifiers(platform::mod::kShift);
    // The focus moves between the two chords, so each event has to store the window that was in
    // front when it was sent, not the one in front when the list is read.
    world.take_foreground(second);
    world.send_key_chord(0, platform::vk::k0 + 1);

    const std::vector<KeyEvent> events = world.key_events();
    // A chord presses its modifiers, then the key, and releases in reverse: Control, Alt, Tab
    // down, then Tab, Alt, Control up, which makes six events. The second chord has no modifiers
    // and adds two. The held column shows the user's modifiers only, never the chord's own Control
    // and Alt.
    const KeyEvent expected[] = {
        {platform::vk::kControl, false, first, platform::mod::kShift},
        {platform::vk::kMenu, false, first, platform::mod::kShift},
        {platform::vk::kTab, false, first, platform::mod::kShift},
        {platform::vk::kTab, true, first, platform::mod::kShift},
        {platform::vk::kMenu, true, first, platform::mod::kShift},
        {platform::vk::kControl, true, first, platform::mod::kShift},
        {platform::vk::k0 + 1, false, second, 0},
        {platform::vk::k0 + 1, true, second, 0},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].virtual_key, expected[i].virtual_key) << i;
        EXPECT_EQ(events[i].key_up, expected[i].key_up) << i;
        EXPECT_EQ(events[i].focus, expected[i].focus) << i;
        EXPECT_EQ(events[i].held, expected[i].held) << i;
    }
    // The chord's own modifiers are up again; the user's are the user's.
    EXPECT_EQ(world.held_modifiers(), 0U);
    world.fail_call("send_key_chord");
    EXPECT_THROW(world.send_key_chord(platform::mod::kControl, platform::vk::kTab), platform::SystemError);
    EXPECT_EQ(world.key_events().size(), std::size(expected)) << "a refused chord sends nothing";
}

// The notification area is the sim's own: the X11 program shows its icon through Qt, so the contract
// cannot cover it.
TEST_F(SimWorldTest, NotifyIconClicksArriveAsTheCallbackMessageUnlessTheAreaRefusedTheIcon) {
    // Provides a window with a thread of its own, so that the callback messages below have
    // somewhere to arrive and carry the id of the thread that received them.
    contract::TrayThread tray_thread(world);
    const Hwnd tray = tray_thread.hwnd();
    const std::uint32_t callback = platform::msg::kUser + 20;
    const IconHandle icon = world.load_icon(KRV_ICON_PATH);

    world.set_notification_area_accepts(false);
    EXPECT_THROW(world.add_notify_icon(tray, 0, callback, icon, "Korrivan"), SystemError);
    EXPECT_TRUE(world.notify_icons().empty());
    // A click reports whether there was an icon to take it. After a refused add there is none, and
    // no message is sent, which is why exactly two are expected at the end.
    EXPECT_FALSE(world.click_notify_icon(platform::msg::kLButtonUp));
    ASSERT_EQ(world.calls("add_notify_icon").size(), 1u);
    // The refused add is still in the log, marked as failed.
    EXPECT_FALSE(world.calls("add_notify_icon")[0].ok);

    world.set_notification_area_accepts(true);
    world.add_notify_icon(tray, 0, callback, icon, "Korrivan");
    ASSERT_EQ(world.notify_icons().size(), 1u);
    EXPECT_EQ(world.notify_icons()[0].tip, "Korrivan");
    EXPECT_TRUE(world.click_notify_icon(platform::msg::kLButtonUp));
    EXPECT_TRUE(world.click_notify_icon(platform::msg::kRButtonUp));

    const std::thread::id t = tray_thread.id();
    // The callback message carries the icon's id, 0 here, as its first value and the mouse message
    // as its second, and it is received on the tray window's thread.
    const std::vector<contract::Received> expected = {{callback, 0, platform::msg::kLButtonUp, t},
                                                      {callback, 0, platform::msg::kRButtonUp, t}};
    EXPECT_EQ(tray_thread.wait_for(2), expected);

    world.delete_notify_icon(tray, 0);
    EXPECT_FALSE(world.click_notify_icon(platform::msg::kLButtonUp));
    // Deleting is not repeatable: the icon has already gone, so the second attempt is an error.
    EXPECT_THROW(world.delete_notify_icon(tray, 0), SystemError);
}

}  // namespace
}  // namespace krv::sim

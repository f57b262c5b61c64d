// The tray thread's body over the simulated world: set-up order, failures, the icon's clicks, hotkey presses.
#include "shell/tray.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "hotkeys/hotkey_file.h"
#include "platform/sim/sim_world.h"
#include "shell/virtual_clock_scheduler.h"
#include "support/scratch_dir.h"

namespace krv::shell {
namespace {

using platform::Hwnd;
using platform::IconHandle;
namespace msg = platform::msg;

// Most cases run the tray thread's body, run_tray_thread, against a TrayWorld, whose callbacks
// record each set-up step and each message handled. The order under test is window, icon loaded,
// hotkey registration requested, icon shown, then the message loop; messages posted earlier wait
// in the queue until that loop runs. A test that reaches the loop must also arrange for it to
// quit, or the thread never ends. The remaining cases call the handlers for icon clicks and hotkey
// presses directly, with a virtual clock in place of the UI thread.
constexpr std::uint32_t kTrayIcon = msg::kUser + 20;
constexpr std::uint32_t kUpdateHotkeys = msg::kUser + 21;
// Two messages of the test's own, numbered apart from the tray's two, so that the order of
// handling can be read from the recorded values.
constexpr std::uint32_t kFirst = msg::kUser + 100;
constexpr std::uint32_t kSecond = msg::kUser + 101;

// In a folder of its own: ctest runs the cases as processes side by side, and a file of one shared name
// would be rewritten (empty for a moment) while another case loads it.
std::string icon_file(const test::ScratchDir& folder) {
    const std::string path = folder.file("krv_tray_test.ico");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before anyone is given its path.
    std::ofstream(path, std::ios::binary) << "not really an icon, but readable";
    return path;
}

// The tray set-up as the app gives it, recording what the thread does.
struct TrayWorld {
    test::ScratchDir folder{test::ScratchDir::Enter::kNo};
    sim::SimWorld world;
    TraySetup setup;
    // Guards what wnd_proc records while the loop runs. The tests read those records without it,
    // which is sound only because they have joined the thread first or ran the body on their own
    // thread.
    std::mutex mutex;
    Hwnd hwnd = platform::kNoWindow;
    std::optional<IconHandle> icon;
    // Empty means the step was never reached, which is different from false: reached while no icon
    // was shown. The failure cases rely on that difference.
    std::optional<bool> icon_shown_at_registration;
    std::optional<bool> icon_shown_at_first_message;
    std::vector<std::uint32_t> handled;
    std::function<void(std::uint32_t)> on_message = [](std::uint32_t) {};

    // The callbacks capture this, so a TrayWorld has to stay where it was built; its mutex member
    // already rules out copying and moving.
    TrayWorld() {
        setup.class_name = tray_class_name(world.current_process_id());
        setup.window_name = "KRVTray";
        setup.icon_path = icon_file(folder);
        setup.tip = "Korrivan";
        setup.callback_msg = kTrayIcon;
        setup.wnd_proc = [this](Hwnd, std::uint32_t m, std::uint64_t, std::int64_t) {
            {
                std::lock_guard guard(mutex);
                // Only the first message counts: it shows whether the icon was already up when the
                // loop began to hand out messages.
                if (!icon_shown_at_first_message) icon_shown_at_first_message = !world.notify_icons().empty();
                handled.push_back(m);
            }
            // Called after the lock is released, so a test's hook may call into the world or throw
            // without holding the mutex. The message is recorded by then, so one whose hook throws
            // still appears in handled.
            on_message(m);
        };
        setup.on_window_created = [this](Hwnd h) {
            // Stored before anything else, because register_hotkeys posts to this window and
            // quit_on ends the loop through it.
            hwnd = h;
            // Posted during set-up, as the UI thread might: they wait for the loop.
            world.post_message(h, kFirst, 0, 0);
            world.post_message(h, kSecond, 0, 0);
        };
        setup.on_icon_loaded = [this](IconHandle i) { icon = i; };
        // Stands in for the real registration: it notes whether the icon is up yet and queues one
        // more message behind kFirst and kSecond, which makes kUpdateHotkeys the last of the
        // three.
        setup.register_hotkeys = [this] {
            icon_shown_at_registration = !world.notify_icons().empty();
            world.post_message(hwnd, kUpdateHotkeys, 0, 0);
        };
    }

    // Replaces the on_message hook, so a test that needs another reaction to messages has to make
    // its own hook end the loop.
    void quit_on(std::uint32_t last) {
        on_message = [this, last](std::uint32_t m) {
            if (m == last) world.quit_message_loop(hwnd);
        };
    }
};

TEST(TrayThread, SetsUpWindowIconAndHandlesQueuedMessagesInOrderOnceTheLoopRuns) {
    TrayWorld t;
    t.quit_on(kUpdateHotkeys);

    std::thread thread([&] { run_tray_thread(t.world, t.setup); });
    thread.join();  // the loop ends at the registration request, the last message posted during set-up

    const auto window = t.world.window(t.hwnd);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->class_name, "KRV_Tray_" + std::to_string(t.world.own_process_id()));
    EXPECT_EQ(window->title, "KRVTray");
    EXPECT_FALSE(window->visible);

    ASSERT_TRUE(t.icon.has_value());
    const auto icons = t.world.notify_icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].owner, t.hwnd);
    EXPECT_EQ(icons[0].id, 0u);
    EXPECT_EQ(icons[0].callback_msg, kTrayIcon);
    EXPECT_EQ(icons[0].icon, *t.icon);
    EXPECT_EQ(icons[0].tip, "Korrivan");

    // An optional without a value does not equal false, so this line proves both that registration
    // was requested and that the icon was not yet shown at that moment. The next line shows that
    // it was up before the first message was handled.
    EXPECT_EQ(t.icon_shown_at_registration, false);
    EXPECT_EQ(t.icon_shown_at_first_message, true);
    EXPECT_EQ(t.handled, (std::vector<std::uint32_t>{kFirst, kSecond, kUpdateHotkeys}));
}

TEST(TrayThread, MessageThatFailsDoesNotEndTheLoop) {
    TrayWorld t;
    t.on_message = [&t](std::uint32_t m) {
        // Thrown from inside the window procedure for the first of the three queued messages; the
        // other two can only be recorded if the loop carries on.
        if (m == kFirst) throw platform::SystemError("activate", "window closed");
        if (m == kUpdateHotkeys) t.world.quit_message_loop(t.hwnd);
    };

    std::thread thread([&] { run_tray_thread(t.world, t.setup); });
    thread.join();

    EXPECT_EQ(t.handled, (std::vector<std::uint32_t>{kFirst, kSecond, kUpdateHotkeys}));
}

// One way for set-up to fail, and how far it gets: the three flags follow the order of the steps,
// so a true never comes after a false.
struct SetupFailure {
    const char* name;
    void (*arrange)(TrayWorld&);
    bool window_created;
    bool icon_loaded;
    bool registration_requested;
};

class TrayThreadFailure : public ::testing::TestWithParam<SetupFailure> {};

// The thread body returns at the failing step; nothing later happens and nothing is thrown.
TEST_P(TrayThreadFailure, EndsQuietlyAtTheFailingStep) {
    const SetupFailure& c = GetParam();
    TrayWorld t;
    c.arrange(t);

    // Runs on the test's own thread, since the body is expected to return before its loop. No hook
    // quits the loop here, so a set-up that wrongly went on would hang instead of failing an
    // expectation.
    EXPECT_NO_THROW(run_tray_thread(t.world, t.setup));

    EXPECT_EQ(t.hwnd != platform::kNoWindow, c.window_created);
    EXPECT_EQ(t.icon.has_value(), c.icon_loaded);
    EXPECT_EQ(t.icon_shown_at_registration.has_value(), c.registration_requested);
    EXPECT_TRUE(t.world.notify_icons().empty());
    // From the window's creation on there are messages in the queue, so an empty list shows that
    // the loop never started.
    EXPECT_TRUE(t.handled.empty());
}

// Each row fails one step later than the one before. In the last row the window, the loaded icon
// and the registration request are all there, because the notification area is asked only after
// them; the queued messages are still never handled.
INSTANTIATE_TEST_SUITE_P(
    Steps, TrayThreadFailure,
    ::testing::Values(
        SetupFailure{"WindowRefused", [](TrayWorld& w) { w.world.fail_call("create_window"); }, false, false,
                     false},
        SetupFailure{"IconFileMissing",
                     [](TrayWorld& w) { w.setup.icon_path = ::testing::TempDir() + "no/such/KRV.ico"; }, true,
                     false, false},
        SetupFailure{"NotificationAreaRefusesTheIcon",
                     [](TrayWorld& w) { w.world.set_notification_area_accepts(false); }, true, true, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct IconMessage {
    const char* name;
    std::int64_t lp;
    const char* expected;  // nullptr: nothing scheduled
};

class TrayIconMessage : public ::testing::TestWithParam<IconMessage> {};

TEST_P(TrayIconMessage, ButtonReleasesAreScheduledAtOnceOtherMessagesIgnored) {
    VirtualClockScheduler ui;
    std::vector<std::string> ran;
    const TrayActions actions{[&] { ran.push_back("restore"); }, [&] { ran.push_back("show"); }};

    handle_tray_icon_message(GetParam().lp, ui, actions);
    // Advancing by 0 runs only what is due now. Work scheduled with a delay would stay behind and
    // show up in the pending count below.
    ui.advance(0);

    if (GetParam().expected) {
        EXPECT_EQ(ran, (std::vector<std::string>{GetParam().expected}));
    } else {
        EXPECT_TRUE(ran.empty());
    }
    EXPECT_EQ(ui.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Mouse, TrayIconMessage,
                         ::testing::Values(IconMessage{"LeftUp", msg::kLButtonUp, "restore"},
                                           IconMessage{"RightUp", msg::kRButtonUp, "show"},
                                           IconMessage{"LeftDown", msg::kLButtonDown, nullptr},
                                           IconMessage{"LeftDoubleClick", msg::kLButtonDblClk, nullptr},
                                           IconMessage{"RightDown", msg::kRButtonDown, nullptr},
                                           IconMessage{"MiddleUp", msg::kMButtonUp, nullptr},
                                           IconMessage{"Move", msg::kMouseMove, nullptr}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A hotkey press: what reaches the UI thread for each identifier the message can carry.
TEST(TrayHotkeyMessage, SchedulesTheEntrysValuesAtOnceOnlyForIdentifiersThatNameAnEntry) {
    hotkeys::HotkeyTable table;
    // The identifier in the message is the entry's position counted from 1. The two-field entry
    // [2,126] cannot be activated but keeps its place, so identifier 3 names it and "ed" is
    // reached with 4, not 3.
    table.assign(hotkeys::parse_hotkeys(
        R"([[2,124,"firefox","Inbox",2,"Ctrl+3"],[2,125,"term","x"],[2,126],[8,65,"ed","",1]])"));
    struct Case {
        std::uint64_t wp;
        std::optional<hotkeys::ActivationRequest> activated;
    };
    const std::vector<Case> cases = {
        {1, hotkeys::ActivationRequest{"firefox", "Inbox", 2, "Ctrl+3"}},
        {2, hotkeys::ActivationRequest{"term", "x", 0, "None"}},  // four fields: current desktop, no key
        {4, hotkeys::ActivationRequest{"ed", "", 1, "None"}},
        {0, std::nullopt},
        {static_cast<std::uint64_t>(-1), std::nullopt},  // a negative identifier, as wParam carries it
        {5, std::nullopt},                               // one past the end
        {3, std::nullopt},                               // an entry of another shape is never activated
    };
    for (const Case& c : cases) {
        VirtualClockScheduler ui;
        std::vector<hotkeys::ActivationRequest> ran;
        handle_hotkey_message(c.wp, table, ui,
                              [&](const hotkeys::ActivationRequest& r) { ran.push_back(r); });
        // Checked before the clock moves: an identifier that names no usable entry must schedule
        // nothing at all, not schedule work that later finds nothing to do.
        EXPECT_EQ(ui.pending(), c.activated ? 1U : 0U) << c.wp;
        ui.advance(0);
        EXPECT_EQ(ran, c.activated ? std::vector{*c.activated} : std::vector<hotkeys::ActivationRequest>{})
            << c.wp;
    }
}

TEST(TrayHotkeyMessage, ValuesAreFixedWhenThePressIsHandledNotWhenTheActivationRuns) {
    hotkeys::HotkeyTable table;
    table.assign(hotkeys::parse_hotkeys(R"([[2,124,"firefox","Inbox",2,"Ctrl+3"]])"));
    VirtualClockScheduler ui;
    std::vector<hotkeys::ActivationRequest> ran;
    handle_hotkey_message(1, table, ui, [&](const hotkeys::ActivationRequest& r) { ran.push_back(r); });

    // The dialog replaces the entry, then deletes it, before the UI thread runs the activation.
    table.add_or_replace(hotkeys::HotkeyTarget{2, 124, "term", "", 0, "None", 6});
    // Counts from 0, unlike the identifier 1 passed above for the same entry. The table is now
    // empty, so the activation can only succeed with values taken when the press was handled.
    table.remove(0);
    ui.advance(0);
    EXPECT_EQ(ran, (std::vector{hotkeys::ActivationRequest{"firefox", "Inbox", 2, "Ctrl+3"}}));
}

}  // namespace
}  // namespace krv::shell

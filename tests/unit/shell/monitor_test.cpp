#include "shell/monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "platform/sim/sim_world.h"
#include "shell/virtual_clock_scheduler.h"

namespace krv::shell {
namespace {

using platform::Hwnd;

// The monitor over the simulated world; the scheduled work only writes what it is into `ran`.
struct MonitorWorld {
    sim::SimWorld world;
    VirtualClockScheduler clock;
    UiScheduler* ui = &clock;
    std::recursive_mutex seen_lock;
    std::unordered_set<Hwnd> seen;
    std::atomic<bool> is_polling{true};
    std::vector<std::string> ran;
    platform::ProcessId app = world.add_process("C:\\Apps\\editor.exe");

    BackgroundMonitor make_monitor() {
        return BackgroundMonitor(world, world, *ui, seen_lock, seen, is_polling,
                                 {[this] { ran.push_back("display"); }, [this] { ran.push_back("refresh"); },
                                  [this](Hwnd h) { ran.push_back("apply " + std::to_string(h)); }});
    }

    Hwnd open(const std::string& title, bool visible = true) {
        return world.add_window({.title = title, .pid = app, .visible = visible, .desktop_id = ""});
    }

    static std::string apply(Hwnd h) { return "apply " + std::to_string(h); }
};

TEST(Monitor, NewCandidateIsPlaced100MsAfterThePassAndNeverAgain) {
    MonitorWorld m;
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();
    const Hwnd hwnd = m.open("Doc");

    monitor.pass();
    m.clock.advance(99);
    EXPECT_TRUE(m.ran.empty());
    m.clock.advance(1);
    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(hwnd)}));

    monitor.pass();
    m.clock.run_until_idle();
    EXPECT_EQ(m.ran.size(), 1u);
}

// Whatever a window is when first met decides it for good: marked seen, and placed only if a candidate then.
TEST(Monitor, WindowThatBecomesACandidateLaterIsNeverPlaced) {
    MonitorWorld m;
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();
    const Hwnd hidden = m.open("Doc", false);
    const Hwnd minimised = m.open("Min");
    m.world.set_minimized(minimised, true);
    const Hwnd untitled = m.open("  ");

    monitor.pass();
    EXPECT_TRUE(m.seen.contains(hidden) && m.seen.contains(minimised) && m.seen.contains(untitled));
    m.world.set_visible(hidden, true);
    m.world.set_minimized(minimised, false);
    m.world.set_title(untitled, "Now titled");
    monitor.pass();
    m.clock.run_until_idle();

    EXPECT_TRUE(m.ran.empty());
}

TEST(Monitor, SeedingMarksOnlyTheCandidatesAndGoesOnPastAFailingWindow) {
    MonitorWorld m;
    const Hwnd candidate = m.open("Doc");
    const Hwnd failing = m.open("Closing");
    const Hwnd hidden = m.open("Hidden", false);
    const Hwnd top = m.open("Top");
    m.world.fail_call("get_window_text", failing);

    seed_seen_windows(m.world, m.seen);

    EXPECT_EQ(m.seen, (std::unordered_set<Hwnd>{candidate, top}));
    m.world.clear_faults();
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();
    monitor.pass();
    m.clock.run_until_idle();
    // The start-up restore took care of the candidates; the failing one is met as new.
    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(failing)}));
    EXPECT_TRUE(m.seen.contains(hidden));
}

TEST(Monitor, SizeChangeIsScheduledBeforeTheDesktopSwitchOfTheSamePass) {
    MonitorWorld m;
    const std::string d2 = m.world.add_desktop();
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();
    m.world.set_virtual_screen_size({3840, 1080});
    m.world.set_current_desktop(d2);

    monitor.pass();
    monitor.pass();
    m.clock.run_until_idle();

    EXPECT_EQ(m.ran, (std::vector<std::string>{"display", "refresh"}));
}

TEST(Monitor, FailingDesktopQueryKeepsTheLastIdAndTheRestOfThePass) {
    MonitorWorld m;
    const std::string d2 = m.world.add_desktop();
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();

    m.world.fail_call("current_desktop");
    const Hwnd hwnd = m.open("Doc");
    monitor.pass();
    m.world.clear_faults();
    monitor.pass();  // still the desktop seen at the start: no switch
    m.clock.run_until_idle();
    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(hwnd)}));

    m.world.set_current_desktop(d2);
    monitor.pass();
    m.clock.run_until_idle();
    EXPECT_EQ(m.ran.back(), "refresh");
}

TEST(Monitor, UnknownStartCountsAsAChangeOnce) {
    MonitorWorld m;
    BackgroundMonitor monitor = m.make_monitor();
    m.world.fail_call("current_desktop");
    m.world.fail_call("virtual_screen_size");
    monitor.start();
    m.world.clear_faults();

    monitor.pass();
    monitor.pass();
    m.clock.run_until_idle();

    EXPECT_EQ(m.ran, (std::vector<std::string>{"display", "refresh"}));
}

// A failure ends the pass; what it marked stays marked, the window under test included.
TEST(Monitor, FailureEndsThePassButKeepsWhatItMarked) {
    MonitorWorld m;
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();
    const Hwnd bottom = m.open("Bottom");
    const Hwnd middle = m.open("Middle");
    const Hwnd top = m.open("Top");

    m.world.fail_call("is_window_visible", middle);  // as when it closes while it is tested
    monitor.pass();
    EXPECT_EQ(m.seen, (std::unordered_set<Hwnd>{top, middle}));
    m.world.clear_faults();
    monitor.pass();
    m.clock.run_until_idle();

    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(top), MonitorWorld::apply(bottom)}));
}

TEST(Monitor, EnumerationFailureKeepsTheSeenHandles) {
    MonitorWorld m;
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();
    const Hwnd bottom = m.open("Bottom");
    const Hwnd top = m.open("Top");

    m.world.fail_enumeration_after(1);
    monitor.pass();
    EXPECT_EQ(m.seen, (std::unordered_set<Hwnd>{top}));
    m.world.clear_faults();
    monitor.pass();
    m.clock.run_until_idle();

    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(top), MonitorWorld::apply(bottom)}));
}

// quit_app clears the flag while a pass runs; here the first scheduling does it.
struct QuittingScheduler : UiScheduler {
    UiScheduler& inner;
    std::atomic<bool>& is_polling;
    QuittingScheduler(UiScheduler& scheduler, std::atomic<bool>& flag) : inner(scheduler), is_polling(flag) {}
    void schedule(int delay_ms, std::function<void()> fn) override {
        inner.schedule(delay_ms, std::move(fn));
        is_polling = false;
    }
};

TEST(Monitor, ClearedFlagMidPassMarksAndSchedulesNothingMore) {
    MonitorWorld m;
    QuittingScheduler quitting(m.clock, m.is_polling);
    m.ui = &quitting;
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();
    const Hwnd bottom = m.open("Bottom");
    const Hwnd top = m.open("Top");

    monitor.pass();
    m.clock.run_until_idle();

    EXPECT_EQ(m.seen, (std::unordered_set<Hwnd>{top}));
    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(top)}));
    EXPECT_FALSE(m.seen.contains(bottom));
}

// Tells the test when the monitor thread has scheduled something.
struct SignallingScheduler : UiScheduler {
    std::mutex mutex;
    std::condition_variable cv;
    int scheduled = 0;
    void schedule(int, std::function<void()>) override {
        {
            std::lock_guard guard(mutex);
            ++scheduled;
        }
        cv.notify_all();
    }
};

TEST(Monitor, RunPassesAtOnceAndEndsWhenWokenWithTheFlagCleared) {
    MonitorWorld m;
    SignallingScheduler signalling;
    m.ui = &signalling;
    BackgroundMonitor monitor = m.make_monitor();
    m.open("Doc");

    std::thread thread([&] { monitor.run(); });
    {
        std::unique_lock guard(signalling.mutex);
        EXPECT_TRUE(signalling.cv.wait_for(guard, std::chrono::seconds(10),
                                           [&] { return signalling.scheduled > 0; }));
    }
    m.is_polling = false;
    monitor.wake();
    thread.join();

    EXPECT_EQ(signalling.scheduled, 1);
}

}  // namespace
}  // namespace krv::shell

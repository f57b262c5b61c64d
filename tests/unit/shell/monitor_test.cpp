// The background monitor over the simulated world: what a pass marks and schedules, its failures, and
// its loop on a thread of its own.
#include "shell/monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/sim/sim_world.h"
#include "shell/virtual_clock_scheduler.h"

namespace krv::shell {
namespace {

using platform::Hwnd;

// The simulated world, whose window listing can leave out windows that still exist (as a window manager's
// list does while it restarts).
struct ListingWorld : sim::SimWorld {
    std::unordered_set<Hwnd> unlisted;
    void enum_windows(const std::function<bool(Hwnd)>& visit) override {
        sim::SimWorld::enum_windows([&](Hwnd hwnd) { return unlisted.contains(hwnd) || visit(hwnd); });
    }
};

// The monitor over the simulated world; the scheduled work only writes what it is into `ran`.
struct MonitorWorld {
    ListingWorld world;
    VirtualClockScheduler clock;
    UiScheduler* ui = &clock;
    std::vector<std::string> ran;
    platform::ProcessId app = world.add_process("C:\\Apps\\editor.exe");

    BackgroundMonitor make_monitor() {
        return BackgroundMonitor(world, world, *ui,
                                 {[this] { ran.push_back("display"); }, [this] { ran.push_back("refresh"); },
                                  [this](Hwnd h) { ran.push_back("apply " + std::to_string(h)); }});
    }

    Hwnd open(const std::string& title, bool visible = true, Hwnd reuse = platform::kNoWindow) {
        return world.add_window(
            {.title = title, .pid = app, .visible = visible, .desktop_id = "", .reuse = reuse});
    }

    static std::string apply(Hwnd h) { return "apply " + std::to_string(h); }
};

// Which of `windows` the monitor counts as seen.
std::unordered_set<Hwnd> seen_of(const BackgroundMonitor& monitor, const std::vector<Hwnd>& windows) {
    std::unordered_set<Hwnd> out;
    for (Hwnd hwnd : windows) {
        if (monitor.has_seen(hwnd)) out.insert(hwnd);
    }
    return out;
}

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
    EXPECT_EQ(seen_of(monitor, {hidden, minimised, untitled}),
              (std::unordered_set<Hwnd>{hidden, minimised, untitled}));
    m.world.set_visible(hidden, true);
    m.world.set_minimized(minimised, false);
    m.world.set_title(untitled, "Now titled");
    monitor.pass();
    m.clock.run_until_idle();

    EXPECT_TRUE(m.ran.empty());
}

// A program closed and started again very often gets the id its old window had: once a pass has found the
// old window gone, its handle counts as new again. A window that a listing merely left out (a window
// manager's list while it restarts) still exists and stays seen.
TEST(Monitor, HandleLeavesTheSeenSetOnceItsWindowHasGone) {
    enum class Between { kCloseThenReuseTheHandle, kLeaveOutOfOneListing };
    const struct {
        const char* name;
        bool seen_at_start_up;  // else met by a pass
        Between between;
        std::size_t placements;
    } cases[] = {
        {"closed, handle reused", false, Between::kCloseThenReuseTheHandle, 2},
        {"seen at start-up, closed, handle reused", true, Between::kCloseThenReuseTheHandle, 1},
        {"left out of one listing while it exists", false, Between::kLeaveOutOfOneListing, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorWorld m;
        const Hwnd hwnd = m.open("Doc");
        BackgroundMonitor monitor = m.make_monitor();
        if (c.seen_at_start_up) monitor.seed();
        monitor.start();
        if (!c.seen_at_start_up) monitor.pass();

        if (c.between == Between::kCloseThenReuseTheHandle) {
            m.world.close_window(hwnd);
            monitor.pass();
            EXPECT_FALSE(monitor.has_seen(hwnd));
            ASSERT_EQ(m.open("Doc", true, hwnd), hwnd);
        } else {
            m.world.unlisted = {hwnd};
            monitor.pass();
            EXPECT_TRUE(monitor.has_seen(hwnd));
            m.world.unlisted.clear();
        }
        monitor.pass();
        m.clock.run_until_idle();

        EXPECT_EQ(m.ran, std::vector<std::string>(c.placements, MonitorWorld::apply(hwnd)));
    }
}

// Only a listing that ran to its end says which windows are gone; a pass that failed or was stopped
// forgets nothing.
TEST(Monitor, IncompletePassForgetsNothing) {
    MonitorWorld m;
    BackgroundMonitor monitor = m.make_monitor();
    monitor.start();
    const Hwnd gone = m.open("Gone");
    m.open("Bottom");
    m.open("Top");
    monitor.pass();
    m.world.close_window(gone);

    m.world.fail_enumeration_after(1);
    monitor.pass();
    EXPECT_TRUE(monitor.has_seen(gone));
    m.world.clear_faults();
    monitor.stop();
    monitor.pass();
    EXPECT_TRUE(monitor.has_seen(gone));
}

TEST(Monitor, SeedingMarksOnlyTheCandidatesAndGoesOnPastAFailingWindow) {
    MonitorWorld m;
    const Hwnd candidate = m.open("Doc");
    const Hwnd failing = m.open("Closing");
    const Hwnd hidden = m.open("Hidden", false);
    const Hwnd top = m.open("Top");
    m.world.fail_call("get_window_text", failing);
    BackgroundMonitor monitor = m.make_monitor();

    monitor.seed();

    EXPECT_EQ(seen_of(monitor, {candidate, failing, hidden, top}),
              (std::unordered_set<Hwnd>{candidate, top}));
    m.world.clear_faults();
    monitor.start();
    monitor.pass();
    m.clock.run_until_idle();
    // The start-up restore took care of the candidates; the failing one is met as new.
    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(failing)}));
    EXPECT_TRUE(monitor.has_seen(hidden));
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

// A failure ends the pass; what it marked stays marked, the window under test included, and the windows
// the pass did not come to are met by the next one.
TEST(Monitor, FailureEndsThePassButKeepsWhatItMarked) {
    const struct {
        const char* name;
        std::function<void(sim::SimWorld&, Hwnd middle)> fault;
        std::vector<const char*> seen_after_failure;
        std::vector<const char*> placed;
    } cases[] = {
        // As when the window closes while it is tested: marked, and never placed.
        {"candidate test fails",
         [](sim::SimWorld& w, Hwnd middle) { w.fail_call("is_window_visible", middle); },
         {"top", "middle"},
         {"top", "bottom"}},
        {"enumeration fails",
         [](sim::SimWorld& w, Hwnd) { w.fail_enumeration_after(1); },
         {"top"},
         {"top", "middle", "bottom"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorWorld m;
        BackgroundMonitor monitor = m.make_monitor();
        monitor.start();
        const std::map<std::string, Hwnd> windows = {
            {"bottom", m.open("Bottom")}, {"middle", m.open("Middle")}, {"top", m.open("Top")}};
        const auto hwnds = [&](const std::vector<const char*>& names) {
            std::vector<Hwnd> out;
            for (const char* name : names)
                out.push_back(windows.at(name));
            return out;
        };

        c.fault(m.world, windows.at("middle"));
        monitor.pass();
        const auto expected_seen = hwnds(c.seen_after_failure);
        EXPECT_EQ(seen_of(monitor, hwnds({"bottom", "middle", "top"})),
                  std::unordered_set<Hwnd>(expected_seen.begin(), expected_seen.end()));
        m.world.clear_faults();
        monitor.pass();
        m.clock.run_until_idle();

        std::vector<std::string> placed;
        for (Hwnd hwnd : hwnds(c.placed))
            placed.push_back(MonitorWorld::apply(hwnd));
        EXPECT_EQ(m.ran, placed);
    }
}

// quit_app stops the monitor while a pass runs; here the first scheduling does it.
struct QuittingScheduler : UiScheduler {
    UiScheduler& inner;
    BackgroundMonitor* monitor = nullptr;
    explicit QuittingScheduler(UiScheduler& scheduler) : inner(scheduler) {}
    void schedule(int delay_ms, std::function<void()> fn) override {
        inner.schedule(delay_ms, std::move(fn));
        monitor->stop();
    }
};

TEST(Monitor, StopMidPassMarksAndSchedulesNothingMore) {
    MonitorWorld m;
    QuittingScheduler quitting(m.clock);
    m.ui = &quitting;
    BackgroundMonitor monitor = m.make_monitor();
    quitting.monitor = &monitor;
    monitor.start();
    const Hwnd bottom = m.open("Bottom");
    const Hwnd top = m.open("Top");

    monitor.pass();
    m.clock.run_until_idle();

    EXPECT_EQ(seen_of(monitor, {bottom, top}), (std::unordered_set<Hwnd>{top}));
    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(top)}));
    EXPECT_FALSE(monitor.polling());
}

// Hands what the monitor thread schedules to the test, which runs it on its own thread.
struct SignallingScheduler : UiScheduler {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::function<void()>> scheduled;
    void schedule(int, std::function<void()> fn) override {
        {
            std::lock_guard guard(mutex);
            scheduled.push_back(std::move(fn));
        }
        cv.notify_all();
    }
};

// On a thread of its own, the loop's pass schedules the new window's placement, and stop() ends it.
TEST(Monitor, RunPassesAtOnceAndEndsWhenStopped) {
    MonitorWorld m;
    SignallingScheduler signalling;
    m.ui = &signalling;
    BackgroundMonitor monitor = m.make_monitor();
    const Hwnd doc = m.open("Doc");

    std::thread thread([&] { monitor.run(); });
    {
        std::unique_lock guard(signalling.mutex);
        EXPECT_TRUE(signalling.cv.wait_for(guard, std::chrono::seconds(10),
                                           [&] { return !signalling.scheduled.empty(); }));
    }
    monitor.stop();
    thread.join();

    for (const auto& work : signalling.scheduled)
        work();
    EXPECT_EQ(m.ran, (std::vector<std::string>{MonitorWorld::apply(doc)}));
}

}  // namespace
}  // namespace krv::shell

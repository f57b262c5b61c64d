// The monitor against a real X server: a program closed and started again gets its old window's id back,
// and its new window must be placed like any new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/x11/x11_platform.h"
#include "shell/monitor.h"
#include "shell/virtual_clock_scheduler.h"
#include "support/x11/x11_session.h"

namespace krv::shell {
namespace {

using platform::Hwnd;

TEST(MonitorOnX11, RelaunchedProgramWithItsOldWindowIdIsPlaced) {
    test::x11::X11Session session({.tray = false});
    const auto x11 = platform::x11::make_x11_platform(session.display().c_str());
    platform::Platform system = x11->platform();
    VirtualClockScheduler clock;
    std::vector<Hwnd> placed;
    BackgroundMonitor monitor(system.windows, system.desktops, clock,
                              {nullptr, nullptr, [&](Hwnd hwnd) { placed.push_back(hwnd); }});
    monitor.start();

    test::x11::ClientWindow desc;
    desc.title = "editor";
    auto first = std::make_unique<test::x11::TestClient>(session);
    const Hwnd old_window = first->open(desc);
    monitor.pass();
    clock.run_until_idle();
    ASSERT_EQ(placed, std::vector<Hwnd>{old_window});

    // The program ends; a pass runs while it is gone; it starts again. Xvfb gives a new client the id
    // range of one that left, so the new window very often has the old id: try a few launches.
    Hwnd relaunched = platform::kNoWindow;
    for (int launch = 0; launch < 3 && relaunched != old_window; ++launch) {
        first.reset();
        // The server destroys the window once it has noticed the client leave; the pass runs after that.
        ASSERT_TRUE(session.wait_for([&] {
            const auto managed = session.managed_windows();
            return std::find(managed.begin(), managed.end(), old_window) == managed.end();
        }));
        monitor.pass();
        first = std::make_unique<test::x11::TestClient>(session);
        relaunched = first->open(desc);
    }
    if (relaunched != old_window) GTEST_SKIP() << "the X server gave the relaunched program a new id";

    monitor.pass();
    clock.run_until_idle();
    EXPECT_EQ(placed, (std::vector<Hwnd>{old_window, relaunched}));
}

}  // namespace
}  // namespace krv::shell

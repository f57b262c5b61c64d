// Crash consistency of saves: a process saving in a loop is killed at random moments, and the layout file is
// always the old or the new content, with no temporaries piling up.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "inventory/window_manager.h"
#include "platform/sim/sim_world.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/window_manager_access.h"

namespace krv::inventory {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFile = "1920x1080.csv";

// KRV_CRASH_KILLS sets the number of kills (docs/reliability.md records a long run); the default keeps
// the test at a few seconds.
int kills_to_make() {
    const char* text = std::getenv("KRV_CRASH_KILLS");
    return text != nullptr ? std::atoi(text) : 100;
}

// One layout of `rows` kept windows, different for each `variant`, filed under the first desktop.
DesktopWindows layout(const std::string& desktop_id, int variant, int rows) {
    DesktopWindows windows;
    auto& list = windows.insert(desktop_id);
    for (int i = 0; i < rows; ++i) {
        list.push_back(std::make_shared<WindowData>(
            WindowData{.hwnd = platform::kNoWindow,
                       .desktop_id = desktop_id,
                       .process = "app" + std::to_string(i % 50) + ".exe",
                       .title = "Document " + std::to_string(i) + " - v" + std::to_string(variant),
                       .left = variant * 10 + i,
                       .top = i,
                       .width = 640,
                       .height = 480,
                       .is_pinned = false,
                       .keep = true,
                       .desktop_num = 1}));
    }
    return windows;
}

std::set<std::string> temporaries() {
    std::set<std::string> names = test::listing(".");
    names.erase(kFile);
    return names;
}

TEST(SaveCrash, AKilledSaveLeavesTheOldOrTheNewFileAndTheNextSaveTidiesUp) {
    test::ScratchDir dir;
    sim::SimWorld world;
    WindowManager wm{world, world};
    wm.set_desktops(world.list_desktops());

    // The two contents a save can leave, as the program itself writes them.
    const DesktopWindows layouts[2] = {layout(wm.desktops().front().id, 0, 500),
                                       layout(wm.desktops().front().id, 1, 500)};
    std::string contents[2];
    for (int variant = 0; variant < 2; ++variant) {
        test::desktop_windows_of(wm) = layouts[variant];
        wm.save_settings(kFile);
        contents[variant] = test::read_bytes(kFile);
    }
    ASSERT_NE(contents[0], contents[1]);

    std::mt19937 random(std::random_device{}());
    int temporaries_found = 0;
    int seen[2] = {0, 0};
    const int kills = kills_to_make();
    for (int kill = 0; kill < kills; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the two layouts in turn until it is killed, saying after each save that it made one.
            ::close(ready[0]);
            for (int save = 0;; ++save) {
                test::desktop_windows_of(wm) = layouts[save % 2];
                wm.save_settings(kFile);
                const char done = 1;
                if (::write(ready[1], &done, 1) != 1) ::_exit(1);
            }
        }
        ::close(ready[1]);
        // Two saves tell how long one takes on this machine now; the kill then falls at a random moment
        // of the next two, so that over many kills every step of a save is hit.
        char done = 0;
        ASSERT_EQ(::read(ready[0], &done, 1), 1);
        const auto first = std::chrono::steady_clock::now();
        ASSERT_EQ(::read(ready[0], &done, 1), 1);
        const auto save_time = std::chrono::steady_clock::now() - first;
        std::this_thread::sleep_for(std::uniform_real_distribution<double>(0.0, 2.0)(random) * save_time);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";

        const std::string after = test::read_bytes(kFile);
        ASSERT_TRUE(after == contents[0] || after == contents[1])
            << "kill " << kill << " left " << after.size() << " bytes that are neither layout";
        ++seen[after == contents[0] ? 0 : 1];
        // Each save removes what the one before it left, so there is never more than the one in flight.
        const auto left = temporaries();
        ASSERT_LE(left.size(), 1U) << "kill " << kill << ": temporaries pile up";
        temporaries_found += static_cast<int>(left.size());
    }
    wm.save_settings(kFile);
    EXPECT_TRUE(temporaries().empty());

    // The kills really fell into saves: some left a temporary, and both contents were met.
    EXPECT_GT(temporaries_found, 0);
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    std::cout << kills << " kills: " << temporaries_found << " left a temporary; the file held layout A "
              << seen[0] << " times, layout B " << seen[1] << " times\n";
}

}  // namespace
}  // namespace krv::inventory

// The window manager's reports of odd layout files on POSIX: a FIFO in the file's place, a read-only file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inventory/window_manager.h"
#include "platform/sim/sim_world.h"
#include "support/captured_reports.h"
#include "support/fifo_watchdog.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace krv::inventory {
namespace {

namespace fs = std::filesystem;

TEST(LayoutSettingsOddFiles, AreReportedAsTheWindowManagersFailures) {
    test::ScratchDir dir;
    sim::SimWorld world;
    WindowManager wm{world, world};
    // Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
    // load that simply opened the path would hang instead of reporting.
    ASSERT_EQ(::mkfifo("1920x1080.csv", 0600), 0);
    test::CapturedReports reports;
    EXPECT_TRUE(test::finishes_without_a_writer("1920x1080.csv", [&] { wm.load_settings("1920x1080.csv"); }));
    fs::remove("1920x1080.csv");
    test::write_bytes("2560x1440.csv", "");
    // With no perm_options argument this replaces the whole mode, leaving 0400, so the save meets
    // an existing target that its owner may not write.
    fs::permissions("2560x1440.csv", fs::perms::owner_read);
    wm.save_settings("2560x1440.csv");
    // One capture spans both calls, so the load's line comes before the save's.
    EXPECT_EQ(reports.take(),
              (std::vector<std::string>{"Error loading settings: 1920x1080.csv: Not a regular file",
                                        "Error saving data: 2560x1440.csv: Permission denied"}));
}

}  // namespace
}  // namespace krv::inventory

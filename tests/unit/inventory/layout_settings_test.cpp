// The window manager's load and save of the layout file: the rows read, what a save writes, failures.
// Each case runs in a working folder of its own, since the file name is relative.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "inventory/layout_file.h"
#include "inventory/window_manager.h"
#include "platform/sim/sim_world.h"
#include "support/captured_reports.h"
#include "support/files.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "support/window_manager_access.h"

namespace krv::inventory {
namespace {

namespace fs = std::filesystem;
using test::listing;
using test::read_bytes;
using test::write_bytes;
using Row = test::LayoutRow;

// What a save writes is spelled out here too: it is the file's format.
const std::string kBom = "\xEF\xBB\xBF";

WindowDataPtr record(std::string process, std::string title, int left = 0, int top = 0, int width = 0,
                     int height = 0, bool is_pinned = false, bool keep = true) {
    return std::make_shared<WindowData>(WindowData{.hwnd = platform::kNoWindow,
                                                   .desktop_id = std::nullopt,
                                                   .process = std::move(process),
                                                   .title = std::move(title),
                                                   .left = left,
                                                   .top = top,
                                                   .width = width,
                                                   .height = height,
                                                   .is_pinned = is_pinned,
                                                   .keep = keep,
                                                   .desktop_num = 0});
}

// What a record of saved_settings holds, in one comparable value.
struct Saved {
    Row row;
    std::optional<std::string> desktop_id;
    friend bool operator==(const Saved&, const Saved&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Saved& s) {
        return os << s.row << ',' << s.desktop_id.value_or("<none>");
    }
};

std::vector<Saved> saved_of(const SavedSettings& settings) {
    std::vector<Saved> out;
    for (const WindowDataPtr r : settings) {
        EXPECT_EQ(r->hwnd, platform::kNoWindow);
        EXPECT_TRUE(r->keep);
        Saved saved{.row = {}, .desktop_id = r->desktop_id};
        layout_columns(saved.row) = layout_columns(*r);
        out.push_back(std::move(saved));
    }
    return out;
}

class LayoutSettings : public testing::Test {
  protected:
    LayoutSettings() { wm.set_desktops({{"id-a", 1, "A"}, {"id-b", 2, "B"}}); }

    // Runs `action` and returns the lines it reported.
    template <typename F>
    std::vector<std::string> reports_of(F action) {
        test::CapturedReports reports;
        action();
        return reports.take();
    }

    test::ScratchDir dir;
    sim::SimWorld world;
    WindowManager wm{world, world};
};

TEST_F(LayoutSettings, LoadReadsTheFileAgainstTheCurrentDesktops) {
    write_bytes("1920x1080.csv",
                kBom + "a,t,1,2,3,4,2,1\r\nb,t,5,6,7,8,1\r\nc,t,0,0,1,1,0\r\nd,t,0,0,1,1,3\r\n");
    test::saved_settings_of(wm).push_back(record("stale", "stale"));
    EXPECT_TRUE(reports_of([&] { wm.load_settings("1920x1080.csv"); }).empty());
    EXPECT_EQ(saved_of(wm.saved_settings()),
              (std::vector<Saved>{{{"a", "t", 1, 2, 3, 4, 2, true}, "id-b"},
                                  {{"b", "t", 5, 6, 7, 8, 1, false}, "id-a"},
                                  {{"c", "t", 0, 0, 1, 1, 0, false}, std::nullopt},
                                  {{"d", "t", 0, 0, 1, 1, 3, false}, std::nullopt}}));
}

TEST_F(LayoutSettings, LoadOfAMissingFileEmptiesSilently) {
    test::saved_settings_of(wm).push_back(record("stale", "stale"));
    EXPECT_TRUE(reports_of([&] { wm.load_settings("1920x1080.csv"); }).empty());
    EXPECT_TRUE(wm.saved_settings().empty());
}

TEST_F(LayoutSettings, LoadFailuresAreReportedAndKeepTheRowsReadSoFar) {
    fs::create_directory("folder.csv");
    EXPECT_EQ(reports_of([&] { wm.load_settings("folder.csv"); }),
              std::vector<std::string>{"Error loading settings: folder.csv: Is a directory"});
    EXPECT_TRUE(wm.saved_settings().empty());

    write_bytes("open.csv", "a,t,1,2,3,4,1\r\nb,t,1,2,3,4,1\r\nc,\"t,1,2,3,4,1\r\n");
    EXPECT_EQ(reports_of([&] { wm.load_settings("open.csv"); }),
              std::vector<std::string>{"Error loading settings: open.csv: line 3: a quoted field is not "
                                       "closed before the end of the file"});
    EXPECT_EQ(wm.saved_settings().size(), 2U);
}

// A file far beyond any layout is refused by its size, before a byte of it is read.
TEST_F(LayoutSettings, LoadRefusesAFileBeyondTheSizeLimit) {
    write_bytes("big.csv", kBom + "a,t,1,2,3,4,1\r\n");
    fs::resize_file("big.csv", (std::uintmax_t{64} << 20) + 1);
    EXPECT_EQ(reports_of([&] { wm.load_settings("big.csv"); }),
              std::vector<std::string>{"Error loading settings: big.csv: File too large (over 64 MiB)"});
    EXPECT_TRUE(wm.saved_settings().empty());
}

TEST_F(LayoutSettings, SaveWritesTheKeptRecordsUnderTheDesktopThatHoldsThemAndReadsThemBack) {
    // Insertion order differs from desktop order; the desktops decide the order in the file.
    test::desktop_windows_of(wm).insert("id-b").push_back(
        record("code.exe", "pinned", 10, 10, 800, 600, true));
    auto filed_elsewhere = record("notepad.exe", "\u30e1\u30e2, \"1\"", -8, 0, 640, 480);
    filed_elsewhere->desktop_num = 7;  // its own number is not what is written
    filed_elsewhere->desktop_id = "gone";
    test::desktop_windows_of(wm).insert("id-a").push_back(filed_elsewhere);
    test::desktop_windows_of(wm).insert("id-a").push_back(
        record("x.exe", "not kept", 0, 0, 1, 1, false, false));
    test::desktop_windows_of(wm).insert("unlisted").push_back(record("y.exe", "desktop not listed"));

    EXPECT_TRUE(reports_of([&] { wm.save_settings("2560x1440.csv"); }).empty());
    EXPECT_EQ(read_bytes("2560x1440.csv"), kBom +
                                               "notepad.exe,\"\u30e1\u30e2, \"\"1\"\"\",-8,0,640,480,1,0\r\n"
                                               "code.exe,pinned,10,10,800,600,2,1\r\n");
    EXPECT_EQ(saved_of(wm.saved_settings()),
              (std::vector<Saved>{{{"notepad.exe", "\u30e1\u30e2, \"1\"", -8, 0, 640, 480, 1, false}, "id-a"},
                                  {{"code.exe", "pinned", 10, 10, 800, 600, 2, true}, "id-b"}}));
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"2560x1440.csv"});
}

TEST_F(LayoutSettings, SaveWithNothingKeptLeavesOnlyTheByteOrderMark) {
    write_bytes("1920x1080.csv", kBom + "a,t,1,2,3,4,1\r\n");
    test::desktop_windows_of(wm).insert("id-a").push_back(
        record("x.exe", "open but not kept", 1, 2, 3, 4, true, false));
    test::saved_settings_of(wm).push_back(record("stale", "stale"));
    wm.save_settings("1920x1080.csv");
    EXPECT_EQ(read_bytes("1920x1080.csv"), kBom);
    EXPECT_TRUE(wm.saved_settings().empty());
}

TEST_F(LayoutSettings, SaveFailureIsReportedAndChangesNothing) {
    // Running as root, permissions do not stop a write; these failures hold for root too.
    write_bytes("parent-file", "not a folder");
    fs::create_directory("taken.csv");
    write_bytes("taken.csv/inside", "kept");
    const std::string long_name(250, 'n');  // fits, but the temporary name beside it does not
    write_bytes(long_name, "old content");
    test::desktop_windows_of(wm).insert("id-a").push_back(record("a", "t"));
    // The reason after the file name is the system's own text ("Not a directory" here, "Path not found."
    // on Windows), so only the line's shape is fixed.
    const std::string cases[] = {"parent-file/out.csv", "taken.csv", long_name};
    const auto before = listing(dir.path());
    for (const auto& file : cases) {
        test::saved_settings_of(wm).clear();
        test::saved_settings_of(wm).push_back(record("before", "before"));
        const auto lines = reports_of([&] { wm.save_settings(file); });
        ASSERT_EQ(lines.size(), 1U) << file;
        const std::string prefix = "Error saving data: " + file + ": ";
        EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix);
        EXPECT_GT(lines[0].size(), prefix.size()) << "the reason follows the file name";
        ASSERT_EQ(wm.saved_settings().size(), 1U) << file;
        EXPECT_EQ(wm.saved_settings().front()->process, "before") << "not re-read after a failed save";
        EXPECT_EQ(listing(dir.path()), before) << "no temporary left behind";
    }
    EXPECT_EQ(read_bytes("parent-file"), "not a folder");
    EXPECT_EQ(read_bytes("taken.csv/inside"), "kept");
    EXPECT_EQ(read_bytes(long_name), "old content");
}

// Rows of the file that no window binds stay rows in the inventory until asked for: a save writes them as
// they are, and reading a file again (the save's own read-back, or another file) leaves the inventory
// with the values it had, not the new file's rows in the same places.
TEST_F(LayoutSettings, TheInventorysUnaskedRowsSurviveSavingAndReadingAnotherFile) {
    const std::string second = world.add_desktop("two");
    wm.set_desktops(world.list_desktops());
    write_bytes("1920x1080.csv", kBom + "a.exe,first,1,2,3,4,1,0\r\nb.exe,second,5,6,7,8,2,1\r\n");
    wm.load_settings("1920x1080.csv");
    wm.refresh();
    ASSERT_TRUE(wm.desktop_windows().find(second)->is_row(0));

    EXPECT_TRUE(reports_of([&] { wm.save_settings("1920x1080.csv"); }).empty());
    EXPECT_EQ(read_bytes("1920x1080.csv"), kBom + "a.exe,first,1,2,3,4,1,0\r\nb.exe,second,5,6,7,8,2,1\r\n");

    write_bytes("1920x1080.csv", kBom + "c.exe,third,9,9,9,9,2,0\r\n");
    wm.load_settings("1920x1080.csv");
    const WindowDataPtr kept = wm.desktop_windows().find(second)->at(0);
    EXPECT_EQ(kept->process, "b.exe");
    EXPECT_EQ(kept->title, "second");
    EXPECT_EQ(kept->left, 5);
    EXPECT_TRUE(kept->is_pinned);
    EXPECT_EQ(kept->desktop_id, second);
}

}  // namespace
}  // namespace krv::inventory

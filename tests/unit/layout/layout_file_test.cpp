/*
 * Checks the way of a window layout from the inventory to a CSV file and back: kept records are
 * formatted into bytes, written in one step, then parsed into unbound records whose desktop
 * numbers are resolved to ids. The formatting and parsing tests work on strings in memory. The
 * file tests run in a temporary working directory, because file names are relative, and also
 * compare the folder's contents to show that nothing is left behind. The last group drives loading
 * and saving through a window manager, where a successful save reads its own file back and a
 * failure is reported as one line of output.
 */
#include "inventory/layout_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "inventory/window_manager.h"
#include "platform/sim/sim_world.h"
#include "support/captured_reports.h"

namespace krv::inventory {
namespace {

namespace fs = std::filesystem;
using desktops::Desktop;

// The UTF-8 byte order mark. The writer puts it first even when no row follows; the reader accepts
// a file with or without it.
const std::string kBom = "\xEF\xBB\xBF";
// The file stores the number and records carry the id, so this list translates both ways: 1 is
// "id-a", 2 is "id-b".
const std::vector<Desktop> kDesktops = {{"id-a", 1, "A"}, {"id-b", 2, "B"}};

// Leaves the handle and the desktop fields at their defaults. The formatting tests rely on this:
// the desktop has to come from the list the record is put in.
WindowDataPtr record(std::string process, std::string title, int left = 0, int top = 0, int width = 0,
                     int height = 0, bool is_pinned = false, bool keep = true) {
    auto r = std::make_shared<WindowData>();
    r->process = std::move(process);
    r->title = std::move(title);
    r->left = left;
    r->top = top;
    r->width = width;
    r->height = height;
    r->is_pinned = is_pinned;
    r->keep = keep;
    return r;
}

// What a read record holds, in one comparable value.
struct Row {
    // Text is compared byte for byte, including line ends and NUL bytes.
    std::string process;
    std::string title;
    int left, top, width, height, desktop_num;
    bool is_pinned;
    // Empty when the number in the file matches no known desktop.
    std::optional<std::string> desktop_id;
    // Compares every field, so a wrong value in a single column is enough to fail a test.
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Row& r) {
        // PrintToString quotes and escapes the text, which makes line breaks and stray bytes
        // visible in a failure message.
        return os << testing::PrintToString(r.process) << ',' << testing::PrintToString(r.title) << ','
                  << r.left << ',' << r.top << ',' << r.width << ',' << r.height << ',' << r.desktop_num
                  << ',' << r.is_pinned << ',' << r.desktop_id.value_or("<none>");
    }
};

// Handle and keep flag are not part of a Row, so they are checked here: a record read from a file
// has no window yet and is always kept.
std::vector<Row> rows_of(const std::vector<WindowDataPtr>& records) {
    std::vector<Row> rows;
    for (const auto& r : records) {
        EXPECT_EQ(r->hwnd, platform::kNoWindow);
        EXPECT_TRUE(r->keep);
        rows.push_back({r->process, r->title, r->left, r->top, r->width, r->height, r->desktop_num,
                        r->is_pinned, r->desktop_id});
    }
    return rows;
}

// For input that the parser accepts as a whole. An exception would lose the rows read before it,
// so the test for an unclosed quote calls parse_layout itself.
std::vector<Row> parse(std::string_view bytes) {
    std::vector<WindowDataPtr> out;
    parse_layout(bytes, kDesktops, out);
    return rows_of(out);
}

std::string read_bytes(const fs::path& path) {
    // Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as an empty
    // string, so an empty result alone does not prove that the file exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    // The length comes from the view, so NUL bytes are written too and no line end is translated.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A set, because a directory iterator promises no order.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each test runs in a fresh directory of its own, which is also the working directory, since the
// layout file name is relative.
class LayoutFile : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        do {
            // create_directory returns false when the name is already taken, and the loop then
            // draws another number, so the test never shares a folder with another run.
            dir_ = fs::temp_directory_path() / ("krv-layout-" + std::to_string(seed()));
        } while (!fs::create_directory(dir_));
        // Saved before the change, since TearDown has to find the way back.
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leave the folder before deleting it: some systems refuse to remove a working directory,
        // and the next test needs a valid one.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    fs::path dir_;
    fs::path previous_;
};

TEST(LayoutFileName, IsWidthXHeightCsv) {
    EXPECT_EQ(layout_file_name({1920, 1080}), "1920x1080.csv");
    EXPECT_EQ(layout_file_name({5760, 1200}), "5760x1200.csv");
    EXPECT_EQ(layout_file_name({800, 600}), "800x600.csv");
}

// The list that holds a record decides its line. The text field shows the quoting: a,b "q" is
// enclosed in quotes because of the comma, and its inner quotes are doubled.
TEST(FormatLayout, WritesKeptRecordsUnderTheDesktopThatHoldsThem) {
    DesktopWindows windows;
    // Insertion order differs from desktop order; the desktops decide the order in the file.
    windows.insert("id-b").push_back(record("code.exe", "a,b \"q\"", -1920, -5, 800, 600, true));
    auto filed_elsewhere = record("notepad.exe", "memo", 10, 20, 300, 400);
    filed_elsewhere->desktop_num = 7;  // its own number is not what is written
    filed_elsewhere->desktop_id = "gone";
    windows.insert("id-a").push_back(filed_elsewhere);
    // Inserting an id that is already there gives back the existing list, so the record filed just
    // before is still in it.
    windows.insert("id-a").push_back(record("x.exe", "not kept", 1, 1, 1, 1, false, false));
    // A list whose id is not among the desktops has no number to write, so even its kept record is
    // left out.
    windows.insert("unlisted").push_back(record("y.exe", "desktop not listed"));

    EXPECT_EQ(format_layout(kDesktops, windows), kBom +
                                                     "notepad.exe,memo,10,20,300,400,1,0\r\n"
                                                     "code.exe,\"a,b \"\"q\"\"\",-1920,-5,800,600,2,1\r\n");
}

TEST(FormatLayout, NothingKeptWritesOnlyTheByteOrderMark) {
    DesktopWindows windows;
    EXPECT_EQ(format_layout(kDesktops, windows), kBom);
    windows.insert("id-a").push_back(record("x.exe", "open but not kept", 1, 2, 3, 4, true, false));
    EXPECT_EQ(format_layout(kDesktops, windows), kBom);
}

TEST(FormatLayout, IllFormedTextIsWrittenAsUtf8) {
    DesktopWindows windows;
    // The byte FF never occurs in UTF-8, and C3 starts a two-byte character that is not completed.
    // Each becomes U+FFFD.
    windows.insert("id-a").push_back(record("p\xff.exe", "t\xc3"));
    const std::string bytes = format_layout(kDesktops, windows);
    EXPECT_EQ(bytes, kBom + "p\uFFFD.exe,t\uFFFD,0,0,0,0,1,0\r\n");
    // The reader skips a row with invalid UTF-8, so writing the bytes unchanged would lose the
    // record on the next load.
    EXPECT_EQ(parse(bytes).size(), 1U);
}

TEST(LayoutRoundTrip, TextAndNumbersComeBackUnchanged) {
    // Each text stresses the quoting or the encoding: separators, quotes, the different line ends,
    // spaces at the edges, characters outside ASCII, an empty field and a BOM that belongs to the
    // text.
    const std::string texts[] = {
        "plain",
        "with, comma",
        "say \"hi\"",
        "\"",
        ",",
        "\"\"",
        "line1\r\nline2",
        "cr\ronly",
        "lf\nonly",
        "trailing\r\n",
        "\u65e5\u672c\u8a9e\u306e\u30bf\u30a4\u30c8\u30eb - \u30e1\u30e2\u5e33",
        "emoji \U0001F600\U0001F44D\U0001F3FD",
        "  spaces kept  ",
        "",
        "\uFEFFstarts with a BOM",
    };
    DesktopWindows windows;
    std::vector<Row> expected;
    int i = 0;
    for (const auto& text : texts) {
        // Odd entries are pinned and go to desktop 2, even ones to desktop 1. Entry 3, for
        // example, is pinned at left -2557 and top -1443 with width 103, so rows that get mixed up
        // do not compare equal.
        const bool pinned = i % 2 == 1;
        const Desktop& desktop = kDesktops[static_cast<std::size_t>(i % 2)];
        windows.insert(desktop.id)
            .push_back(record("proc " + text, text, -2560 + i, -1440 - i, 100 + i, 50, pinned));
        ++i;
    }
    // Both ends of the int range have to pass through text and back without being taken for an
    // overflow.
    windows.insert("id-a").push_back(record("extremes", "", INT_MIN, INT_MAX, INT_MAX, INT_MIN));
    // The file lists desktop 1's records first.
    for (const auto& desktop : kDesktops) {
        for (const auto& r : *windows.find(desktop.id)) {
            // Number and id come from the desktop, because the records built above carry neither
            // while the ones read back have both.
            expected.push_back({r->process, r->title, r->left, r->top, r->width, r->height, desktop.number,
                                r->is_pinned, desktop.id});
        }
    }
    EXPECT_EQ(parse(format_layout(kDesktops, windows)), expected);
}

TEST(ParseLayout, ReadsRowsByTheFileRules) {
    // In the table, "a" stands for an unpinned row on desktop 1 and "b" for a pinned row on
    // desktop 2. Rows whose process starts with "x" are those the reader has to skip.
    const Row a{"a", "t", 1, 2, 3, 4, 1, false, "id-a"};
    const Row b{"b", "t", 1, 2, 3, 4, 2, true, "id-b"};
    const struct {
        const char* name;
        std::string bytes;
        std::vector<Row> expected;
    } cases[] = {
        {"with BOM, CR LF", kBom + "a,t,1,2,3,4,1,0\r\nb,t,1,2,3,4,2,1\r\n", {a, b}},
        {"without BOM, LF", "a,t,1,2,3,4,1,0\nb,t,1,2,3,4,2,1\n", {a, b}},
        {"no line end after the last row", "a,t,1,2,3,4,1,0\r\nb,t,1,2,3,4,2,1", {a, b}},
        {"bare CR ends a line", "a,t,1,2,3,4,1,0\rb,t,1,2,3,4,2,1\r", {a, b}},
        {"empty", "", {}},
        {"BOM only", kBom, {}},
        {"blank lines", "\r\n\na,t,1,2,3,4,1,0\r\n\r\n", {a}},
        {"7 fields: not pinned", "a,t,1,2,3,4,1\r\n", {a}},
        {"6 fields: skipped", "x,t,1,2,3,4\r\na,t,1,2,3,4,1\r\n", {a}},
        {"9 fields: the rest ignored", "b,t,1,2,3,4,2,1,extra,\xff\r\n", {b}},
        {"pinned only when column 8 reads as 1",
         "b,t,1,2,3,4,2, 1 \r\nb,t,1,2,3,4,2,\uff11\r\na,t,1,2,3,4,1,2\r\na,t,1,2,3,4,1,-1\r\n",
         {b, b, a, a}},
        {"column 8 that is not a number: skipped",
         "x,t,1,2,3,4,1,yes\r\nx,t,1,2,3,4,1,\r\na,t,1,2,3,4,1,0\r\n",
         {a}},
        {"width not a number: only that row skipped",
         "a,t,1,2,3,4,1,0\r\nx,t,1,2,wide,4,1,0\r\nx,t,1,2,3.5,4,1,0\r\nb,t,1,2,3,4,2,1\r\n",
         {a, b}},
        {"out of int range: skipped",
         "x,t,2147483648,2,3,4,1,0\r\nx,t,1,2,3,4,1,99999999999\r\nx,t,1,2,3,4,-2147483649,0\r\na,t,1,2,3,4,"
         "1,0\r\n",
         {a}},
        {"numbers by the integer rule", "a,t,\uff11, 2 ,+3,0_4,\u0661\r\n", {a}},
        {"negative coordinates",
         "a,t,-1920,-1080,800,600,1,0\r\n",
         {{"a", "t", -1920, -1080, 800, 600, 1, false, "id-a"}}},
        {"desktop numbers outside the list: no id, number kept",
         "a,t,1,2,3,4,0\r\na,t,1,2,3,4,3\r\na,t,1,2,3,4,-1\r\n",
         {{"a", "t", 1, 2, 3, 4, 0, false, std::nullopt},
          {"a", "t", 1, 2, 3, 4, 3, false, std::nullopt},
          {"a", "t", 1, 2, 3, 4, -1, false, std::nullopt}}},
        {"quoted fields spanning lines",
         "a,\"x,\"\"y\"\"\r\nz\",1,2,3,4,1\r\nb,t,1,2,3,4,2,1\r\n",
         {{"a", "x,\"y\"\r\nz", 1, 2, 3, 4, 1, false, "id-a"}, b}},
        {"a quote inside an unquoted field is text",
         "a,say \"hi\",1,2,3,4,1\r\n",
         {{"a", "say \"hi\"", 1, 2, 3, 4, 1, false, "id-a"}}},
        {"invalid UTF-8 in process or title: that row skipped",
         "a,t,1,2,3,4,1,0\r\nx\xff,t,1,2,3,4,1,0\r\nx,\xe6\x97,1,2,3,4,1,0\r\nb,t,1,2,3,4,2,1\r\n",
         {a, b}},
        {"invalid UTF-8 in a number: that row skipped", "x,t,1\xff,2,3,4,1\r\na,t,1,2,3,4,1\r\n", {a}},
        {"NUL bytes are text",
         std::string("a\0,t,1,2,3,4,1\r\n", 16),
         {{std::string("a\0", 2), "t", 1, 2, 3, 4, 1, false, "id-a"}}},
    };
    for (const auto& c : cases) {
        // The name is what identifies the case in a failure, as the loop shares one line.
        EXPECT_EQ(parse(c.bytes), c.expected) << c.name;
    }
}

TEST(ParseLayout, UnclosedQuoteStopsAfterTheRowsBeforeIt) {
    std::vector<WindowDataPtr> out;
    const std::string bytes = kBom + "a,t,1,2,3,4,1\r\nb,\"open,1,2,3,4,1\r\nc,t,1,2,3,4,1\r\n";
    try {
        parse_layout(bytes, kDesktops, out);
        // Reached only if nothing was thrown; without it a parser that accepts the input would
        // pass this part.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "line 2: a quoted field is not closed before the end of the file");
    }
    // An assertion rather than an expectation, because the next line reads the first element.
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0]->process, "a");
}

TEST_F(LayoutFile, AtomicWriteCreatesAndReplaces) {
    write_file_atomically("out.csv", "first");
    EXPECT_EQ(read_bytes("out.csv"), "first");
    // The length of 15 is given explicitly; without it the text would stop at the NUL and only
    // "second" would be written.
    write_file_atomically("out.csv", std::string("second\0with NUL", 15));
    EXPECT_EQ(read_bytes("out.csv"), std::string("second\0with NUL", 15));
    // Empty content has to replace the longer old text completely, not leave the file as it was.
    write_file_atomically("out.csv", "");
    EXPECT_EQ(read_bytes("out.csv"), "");
    EXPECT_EQ(listing(dir_), std::set<std::string>{"out.csv"});  // no temporary file left behind
}

TEST_F(LayoutFile, FailedAtomicWriteLeavesTheFolderAsItWas) {
    // Running as root, permissions do not stop a write; these failures hold for root too.
    write_bytes("parent-file", "not a folder");
    // The folder is not empty, so the check of its contents below can show that it was not
    // replaced.
    fs::create_directory("taken.csv");
    write_bytes("taken.csv/inside", "kept");
    // Common Linux file systems allow 255 bytes for a name, which leaves little room for a longer
    // one.
    const std::string long_name(250, 'n');  // fits, but the temporary name beside it does not
    write_bytes(long_name, "old content");
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"parent is a file", "parent-file/out.csv"},
        {"target is a folder", "taken.csv"},
        {"temporary name too long", long_name},
    };
    // Taken after the obstacles are in place, so an extra name later can only be something that a
    // failed write left behind.
    const auto before = listing(dir_);
    for (const auto& c : cases) {
        EXPECT_THROW(write_file_atomically(c.path, "new content"), std::runtime_error) << c.name;
        EXPECT_EQ(listing(dir_), before) << c.name;
    }
    // The listing compares names only; the contents have to be read to show that no old file was
    // overwritten.
    EXPECT_EQ(read_bytes("parent-file"), "not a folder");
    EXPECT_EQ(read_bytes("taken.csv/inside"), "kept");
    EXPECT_EQ(read_bytes(long_name), "old content");
}

// load_settings and save_layout, through the inventory.
class LayoutSettings : public LayoutFile {
  protected:
    void SetUp() override {
        // The base class comes first: it creates and enters the temporary folder that the relative
        // file names below depend on.
        LayoutFile::SetUp();
        // Set directly instead of through a refresh, so the ids are known and the world's own
        // desktops play no part.
        wm.desktops = kDesktops;
    }

    // Runs `action` and returns what it wrote to standard output.
    template <typename F>
    std::string output_of(F action) {
        // Captures from here until take(). The lines come without their ends, which are added
        // again below, so silence gives an empty string.
        test::CapturedReports reports;
        action();
        std::string out;
        for (const auto& line : reports.take())
            out += line + "\n";
        return out;
    }

    // Declared before the manager, which is constructed from it.
    sim::SimWorld world;
    WindowManager wm{world, world};
};

TEST_F(LayoutSettings, LoadReadsTheFileAgainstTheCurrentDesktops) {
    write_bytes("1920x1080.csv", kBom + "a,t,1,2,3,4,2,1\r\nb,t,5,6,7,8,1\r\n");
    // Loading replaces the saved settings rather than adding to them, so this entry has to
    // disappear.
    wm.saved_settings.push_back(record("stale", "stale"));
    EXPECT_EQ(output_of([&] { wm.load_settings("1920x1080.csv"); }), "");
    // The desktop numbers 2 and 1 are resolved to "id-b" and "id-a", and a row without an eighth
    // column counts as not pinned.
    EXPECT_EQ(rows_of(wm.saved_settings), (std::vector<Row>{{"a", "t", 1, 2, 3, 4, 2, true, "id-b"},
                                                            {"b", "t", 5, 6, 7, 8, 1, false, "id-a"}}));
}

// No file for a screen size is an ordinary situation and not a failure. The rows of the layout
// before it still have to go, or they would be applied to the wrong screen.
TEST_F(LayoutSettings, LoadOfAMissingFileEmptiesSilently) {
    wm.saved_settings.push_back(record("stale", "stale"));
    EXPECT_EQ(output_of([&] { wm.load_settings("1920x1080.csv"); }), "");
    EXPECT_TRUE(wm.saved_settings.empty());
}

TEST_F(LayoutSettings, LoadFailuresAreReportedAndKeepTheRowsReadSoFar) {
    // Unlike a missing file, a folder of that name is an error and is reported together with its
    // path.
    fs::create_directory("folder.csv");
    EXPECT_EQ(output_of([&] { wm.load_settings("folder.csv"); }),
              "Error loading settings: folder.csv: Is a directory\n");
    EXPECT_TRUE(wm.saved_settings.empty());

    write_bytes("open.csv", "a,t,1,2,3,4,1\r\nb,t,1,2,3,4,1\r\nc,\"t,1,2,3,4,1\r\n");
    EXPECT_EQ(output_of([&] { wm.load_settings("open.csv"); }),
              "Error loading settings: line 3: a quoted field is not closed before the end of the file\n");
    EXPECT_EQ(wm.saved_settings.size(), 2U);
}

// Saving writes the file and then loads it, so the saved settings afterwards hold what is on disk:
// the kept records only, now with desktop numbers and ids.
TEST_F(LayoutSettings, SaveWritesTheKeptRecordsAndReadsThemBack) {
    wm.desktop_windows.insert("id-a").push_back(
        record("notepad.exe", "\u30e1\u30e2, \"1\"", -8, 0, 640, 480));
    wm.desktop_windows.insert("id-a").push_back(record("x.exe", "not kept", 0, 0, 1, 1, false, false));
    wm.desktop_windows.insert("id-b").push_back(record("code.exe", "pinned", 10, 10, 800, 600, true));

    EXPECT_EQ(output_of([&] { save_layout(wm, {2560, 1440}); }), "");
    EXPECT_EQ(read_bytes("2560x1440.csv"), kBom +
                                               "notepad.exe,\"\u30e1\u30e2, \"\"1\"\"\",-8,0,640,480,1,0\r\n"
                                               "code.exe,pinned,10,10,800,600,2,1\r\n");
    EXPECT_EQ(rows_of(wm.saved_settings),
              (std::vector<Row>{{"notepad.exe", "\u30e1\u30e2, \"1\"", -8, 0, 640, 480, 1, false, "id-a"},
                                {"code.exe", "pinned", 10, 10, 800, 600, 2, true, "id-b"}}));
    // Just the layout file itself; the temporary one used for writing is gone.
    EXPECT_EQ(listing(dir_), std::set<std::string>{"2560x1440.csv"});
}

// The old row must not survive: the file shrinks to its three marker bytes, and reading it back
// empties the saved settings.
TEST_F(LayoutSettings, SaveWithNothingKeptLeavesOnlyTheByteOrderMark) {
    write_bytes("1920x1080.csv", kBom + "a,t,1,2,3,4,1\r\n");
    wm.saved_settings.push_back(record("stale", "stale"));
    save_layout(wm, {1920, 1080});
    EXPECT_EQ(read_bytes("1920x1080.csv"), kBom);
    EXPECT_TRUE(wm.saved_settings.empty());
}

TEST_F(LayoutSettings, SaveFailureIsReportedAndNothingIsReRead) {
    // A folder with the layout's name makes the write fail for root as well, and the file inside
    // shows that the folder was not touched.
    fs::create_directory("1920x1080.csv");
    write_bytes("1920x1080.csv/inside", "kept");
    wm.desktop_windows.insert("id-a").push_back(record("a", "t"));
    wm.saved_settings.push_back(record("before", "before"));

    EXPECT_EQ(output_of([&] {
                  save_layout(wm, {1920, 1080});
              }),
              "Error saving data: 1920x1080.csv: Is a directory\n");
    // The earlier row is still there because the reload is skipped after a failed write. A reload
    // would have dropped it and added a second line to the output.
    ASSERT_EQ(wm.saved_settings.size(), 1U);
    EXPECT_EQ(wm.saved_settings[0]->process, "before");
    EXPECT_EQ(listing(dir_), std::set<std::string>{"1920x1080.csv"});
    EXPECT_EQ(read_bytes("1920x1080.csv/inside"), "kept");
}

}  // namespace
}  // namespace krv::inventory

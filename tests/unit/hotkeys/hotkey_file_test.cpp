// The hotkey file: the writer byte for byte, the reader's accepted and refused shapes, and the load and
// save that never lose a file the user edited by hand.
#include "hotkeys/hotkey_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "printers.h"
#include "support/captured_reports.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "text/text.h"

namespace krv::hotkeys {
namespace {

namespace fs = std::filesystem;

// The defaults describe a full six-field entry for the current desktop with no send key. For an
// entry read from an older format, pass a field_count of 4 or 5 and leave the absent values at 0
// and "None": the reader fills in exactly these, and the writer adds fields again as soon as one
// of them differs.
HotkeyTarget target(std::int64_t mods, std::int64_t vk, std::string proc, std::string title,
                    std::int64_t d_num = 0, std::string s_key = "None", int field_count = 6) {
    return HotkeyTarget{mods, vk, std::move(proc), std::move(title), d_num, std::move(s_key), field_count};
}

// Sets only the JSON text, which is what shown() and the writer cases go by.
OtherShapeEntry other(std::string json) {
    OtherShapeEntry entry;
    entry.json = std::move(json);
    return entry;
}

// Puts CR LF between lines and nothing after the last, so {"[", "]"} becomes "[\r\n]". The written
// file therefore has to end right at its closing bracket.
std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i];
    }
    return out;
}

// Entries as comparable text; an entry of another shape by its JSON alone (what it shows is checked
// with the dialog's cells).
std::vector<std::string> shown(const std::vector<HotkeyEntry>& entries) {
    std::vector<std::string> out;
    for (const HotkeyEntry& e : entries)
        out.push_back(testing::PrintToString(e));
    return out;
}

using test::read_bytes;
using test::write_bytes;

// The expected text is given as lines without their ends; crlf() joins them before the comparison.
struct WriterCase {
    const char* name;
    std::vector<HotkeyEntry> entries;
    std::vector<std::string> lines;
};

// Fields are known by position alone, which decides how a short entry is widened. A four-field
// entry with desktop 2 is written with five fields, while one with the send key "Ctrl+1" needs all
// six, the desktop 0 filling the place before it.
TEST(HotkeyFileWriter, WritesTheFileByteForByte) {
    const std::vector<WriterCase> cases = {
        {"empty table", {}, {"[]"}},
        {"one entry, Ctrl+F13 to the current desktop with Ctrl+1",
         {target(2, 124, "", "", 0, "Ctrl+1")},
         {"[", "  [", "    2,", "    124,", "    \"\",", "    \"\",", "    0,", "    \"Ctrl+1\"", "  ]",
          "]"}},
        {"each entry with its own number of fields",
         {target(1, 112, "a", "b", 0, "None", 4), target(2, 113, "c", "d", 3, "None", 5),
          target(4, 114, "e", "f", 0, "Ctrl+Tab", 6)},
         {"[",   "  [",    "    1,",   "    112,",   "    \"a\",", "    \"b\"", "  ],",
          "  [", "    2,", "    113,", "    \"c\",", "    \"d\",", "    3",     "  ],",
          "  [", "    4,", "    114,", "    \"e\",", "    \"f\",", "    0,",    "    \"Ctrl+Tab\"",
          "  ]", "]"}},
        {"JSON escapes, lower-case hex for other control characters, DEL and slash as themselves",
         {target(0, 9, "q\"b\\s\bf\fn\nr\rt\t|\x01|\x1f|\x7f|/", "")},
         {"[", "  [", "    0,", "    9,", "    \"q\\\"b\\\\s\\bf\\fn\\nr\\rt\\t|\\u0001|\\u001f|\x7f|/\",",
          "    \"\",", "    0,", "    \"None\"", "  ]", "]"}},
        {"Japanese and emoji as themselves",
         {target(8, 65, "メモ帳.exe", "日本語 😀 ü", 2, "Ctrl+9")},
         {"[", "  [", "    8,", "    65,", "    \"メモ帳.exe\",", "    \"日本語 😀 ü\",", "    2,",
          "    \"Ctrl+9\"", "  ]", "]"}},
        {"text that is not UTF-8 written as U+FFFD",
         {target(0, 9, "a\xff!", "", 0, "None", 4)},
         {"[", "  [", "    0,", "    9,", "    \"a\xEF\xBF\xBD!\",", "    \"\"", "  ]", "]"}},
        {"a value the entry's own fields cannot hold widens it",
         {target(1, 112, "a", "", 2, "None", 4), target(1, 113, "b", "", 0, "Ctrl+1", 4)},
         {"[", "  [", "    1,", "    112,", "    \"a\",", "    \"\",", "    2", "  ],", "  [", "    1,",
          "    113,", "    \"b\",", "    \"\",", "    0,", "    \"Ctrl+1\"", "  ]", "]"}},
        {"integers of any size and sign",
         {target(-1, 9223372036854775807, "", "", -5, "None", 5)},
         {"[", "  [", "    -1,", "    9223372036854775807,", "    \"\",", "    \"\",", "    -5", "  ]", "]"}},
        {"entries of another shape written back as read, keys in their order",
         {other("[1,2]"), other("{\"k\":[],\"a\":{\"z\":null,\"b\":1.5}}"), other("\"x\""), other("[]")},
         {"[", "  [", "    1,", "    2", "  ],", "  {", "    \"k\": [],", "    \"a\": {",
          "      \"z\": null,", "      \"b\": 1.5", "    }", "  },", "  \"x\",", "  []", "]"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_hotkeys(c.entries), crlf(c.lines)) << c.name;
    }
}

// The expected entries stand in file order, and those of another shape take up a place like the
// rest.
struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<HotkeyEntry> entries;
};

// An entry is well-formed only if its numbers are JSON integers that fit a signed 64-bit value and
// its texts are strings. So 2.0 and true do not count as modifiers, and neither does
// 18446744073709551615, which is above the limit of 9223372036854775807. Such entries are kept as
// JSON and do not make the whole file unreadable.
TEST(HotkeyFileReader, ReadsAnyValidLayout) {
    const std::vector<ReaderCase> cases = {
        {"byte-order mark",
         "\xEF\xBB\xBF[[2,124,\"\",\"\",0,\"Ctrl+1\"]]",
         {target(2, 124, "", "", 0, "Ctrl+1")}},
        {"other white space and line ends",
         "\n\t[ [ 2 ,124,\r\n\"p\" , \"t\" ,1, \"None\" ]\n ]  \n",
         {target(2, 124, "p", "t", 1, "None")}},
        {"older formats of four and five fields, with the defaults",
         "[[1,112,\"a\",\"b\"],[2,113,\"c\",\"d\",3]]",
         {target(1, 112, "a", "b", 0, "None", 4), target(2, 113, "c", "d", 3, "None", 5)}},
        {"escaped and unescaped text",
         "[[0,9,\"\\u00e9\\u3042\\ud83d\\ude00\\n\",\"日本\"]]",
         {target(0, 9, "éあ😀\n", "日本", 0, "None", 4)}},
        {"empty table", " [ ] ", {}},
        {"entries of another shape keep their places among well-formed ones",
         "[[1,2],[2,124,\"a\",\"b\"],[2,\"x\",\"a\",\"b\"],[2,124,\"a\",\"b\",0,\"None\",\"extra\"],5,"
         "[2,125,\"p\",\"t\",\"2\",\"None\"],[2.0,126,\"a\",\"b\"],[18446744073709551615,1,\"\",\"\"],"
         "{\"mods\":2},[2,127,\"a\",null],[true,1,\"\",\"\"],[3,112,\"z\",\"y\",0,\"None\"]]",
         {other("[1,2]"), target(2, 124, "a", "b", 0, "None", 4), other("[2,\"x\",\"a\",\"b\"]"),
          other("[2,124,\"a\",\"b\",0,\"None\",\"extra\"]"), other("5"),
          other("[2,125,\"p\",\"t\",\"2\",\"None\"]"), other("[2.0,126,\"a\",\"b\"]"),
          other("[18446744073709551615,1,\"\",\"\"]"), other("{\"mods\":2}"), other("[2,127,\"a\",null]"),
          other("[true,1,\"\",\"\"]"), target(3, 112, "z", "y", 0, "None", 6)}},
    };
    for (const auto& c : cases) {
        // Both sides go through shown() because the entries built by other() carry nothing but
        // their JSON.
        EXPECT_EQ(shown(parse_hotkeys(c.bytes)), shown(c.entries)) << c.name;
    }
}

struct RefusedCase {
    const char* name;
    std::string bytes;
    std::string reason;  // a part of the reason given
};

TEST(HotkeyFileReader, RefusesWhatIsNotAUtf8JsonArrayAndSaysWhere) {
    const std::vector<RefusedCase> cases = {
        {"not JSON, the fault on line 3", "[\r\n  [\r\n    2,,\r\n  ]\r\n]", "line 3, column 7"},
        {"cut short", "[[2,124", "unexpected end of input"},
        {"empty file", "", "line 1, column 1"},
        {"two documents", "[] []", "line 1, column 4"},
        {"top level an object", "{\"a\": 1}", "the top level is not an array"},
        {"top level a number", "5", "the top level is not an array"},
        {"ill-formed UTF-8 in a string", "[[2,124,\"\xff\",\"\"]]", "UTF-8"},
        {"Latin-1 text", "[[2,124,\"caf\xe9\",\"\"]]", "UTF-8"},
        {"UTF-16", std::string("\xff\xfe[\0]\0", 6), "line 1, column 1"},
        {"a lone surrogate", "[[2,124,\"\\udc00\",\"\"]]", "surrogate"},
        {"a number too large for any type", "[[1e400,124,\"\",\"\"]]", "number overflow"},
        {"nested past any use", std::string(40, '[') + std::string(40, ']'), "nested more than 32 levels"},
    };
    for (const auto& c : cases) {
        try {
            parse_hotkeys(c.bytes);
            // Reached only when the parse returns normally. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.name << ": " << what;
            // The JSON library starts its own messages with an identifier containing
            // "json.exception"; the reader has to take that out of the text it passes on.
            EXPECT_EQ(what.find("json.exception"), std::string::npos) << c.name << ": " << what;
            // The refused input may itself hold bytes such as 0xFF, and the reason must not carry
            // them along unconverted.
            EXPECT_TRUE(text::is_valid_utf8(what)) << c.name;
        }
    }
}

// A default HotkeyFile works on hotkeys.json in the scratch folder, so the ScratchDir has to exist
// before any load or save.
TEST(HotkeyFile, MissingFileLeavesTheTableAsItIsWithoutAWord) {
    test::ScratchDir dir;
    test::CapturedReports reports;
    HotkeyTable table;
    // The entry put in beforehand tells a table left alone from one that was cleared. A file that
    // exists but cannot be used does clear it, as a later test shows.
    table.assign({target(2, 124, "p", "t")});
    HotkeyFile file;
    file.load(table);
    EXPECT_EQ(shown(table.entries()), shown({target(2, 124, "p", "t")}));
    EXPECT_TRUE(reports.lines().empty());
    EXPECT_FALSE(fs::exists(dir.path() / "hotkeys.json"));
}

TEST(HotkeyFile, SavesExactlyTheWrittenFormAndLoadsItBack) {
    test::ScratchDir dir;
    test::CapturedReports reports;
    // One four-field entry, one of another shape and one full entry, so the round trip has to
    // preserve field counts and foreign JSON as well as values.
    const std::vector<HotkeyEntry> entries =
        parse_hotkeys("[[2,124,\"メモ帳\",\"\"],[1,\"x\"],[5,65,\"a\",\"b\",2,\"Ctrl+Tab\"]]");
    HotkeyFile file;
    file.save(entries);
    EXPECT_EQ(read_bytes(dir.path() / "hotkeys.json"), format_hotkeys(entries));

    HotkeyTable table;
    // A second object, given the path explicitly, reads what the default one wrote, so nothing can
    // come from state kept in the first.
    HotkeyFile(dir.file("hotkeys.json")).load(table);
    EXPECT_EQ(table.entries(), entries);
    EXPECT_TRUE(reports.lines().empty());
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(HotkeyFile, FailedWriteIsReportedOnce) {
    test::ScratchDir dir;
    test::CapturedReports reports;
    // The folder in this path does not exist, and save() is expected to fail rather than create
    // it.
    HotkeyFile file("no-such-folder/hotkeys.json");
    const std::optional<std::string> problem = file.save({target(2, 124, "", "")});
    const auto lines = reports.lines();
    // Fatal on a mismatch because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with("Error saving hotkeys: no-such-folder/hotkeys.json: ")) << lines[0];
    // The caller gets the same line, for the user to see.
    EXPECT_EQ(problem, lines[0]);
    // Success is an empty optional, and a table without entries is an ordinary thing to save.
    EXPECT_EQ(HotkeyFile().save({}), std::nullopt);
}

// What the user had on disk, and how the load reports it.
struct UnusableCase {
    const char* name;
    // Puts the unusable thing at the given path. It is a function rather than a string of bytes
    // because one case needs a folder there.
    std::function<void(const fs::path&)> make;
    std::string reason;
};

// The order matters: the failed load clears the table and reports once but touches nothing on
// disk, and only the first save moves the old file to hotkeys.json.bad. Until then the user can
// still repair the file in place.
TEST(HotkeyFile, FileThatCannotBeUsedIsReportedKeptAndSetAsideBeforeTheFirstWrite) {
    const std::string corrupt = "[\r\n  [2, 124,\r\n  oops\r\n]";
    // The oversized file is a valid empty array: 8388608 spaces and two brackets make 8388610
    // bytes, just over 8 MiB, so its size is the only ground for refusing it.
    const std::vector<UnusableCase> cases = {
        {"not JSON", [&](const fs::path& p) { write_bytes(p, corrupt); },
         "hotkeys.json: parse error at line 3, column 3"},
        {"not an array", [](const fs::path& p) { write_bytes(p, "{\"hotkeys\": []}"); },
         "hotkeys.json: the top level is not an array"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "hotkeys.json: Is a directory"},
        {"too large",
         [](const fs::path& p) { write_bytes(p, "[" + std::string(8 * 1024 * 1024, ' ') + "]"); },
         "hotkeys.json: File too large (over 8 MiB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that a .bad file left by one cannot satisfy the checks of
        // the next.
        test::ScratchDir dir;
        test::CapturedReports reports;
        const fs::path path = dir.path() / "hotkeys.json";
        const fs::path bad = dir.path() / "hotkeys.json.bad";
        c.make(path);
        // A folder has no bytes to compare, so for that case only the existence of the set-aside
        // copy is checked.
        const bool is_file = fs::is_regular_file(path);
        const std::string before = is_file ? read_bytes(path) : "";

        HotkeyTable table;
        table.assign({target(2, 124, "", "")});
        HotkeyFile file;
        file.load(table);
        EXPECT_TRUE(table.entries().empty());
        // take() rather than lines(), so that the check after the save sees only what the save
        // itself reported.
        const auto lines = reports.take();
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_TRUE(lines[0].starts_with("Error loading hotkeys: " + c.reason)) << lines[0];
        EXPECT_FALSE(fs::exists(bad)) << "nothing moves before a write";
        if (is_file) {
            EXPECT_EQ(read_bytes(path), before);
        }

        // The first write keeps the old file beside the new one.
        const std::vector<HotkeyEntry> first = {target(2, 113, "x", "")};
        file.save(first);
        EXPECT_TRUE(reports.take().empty());
        EXPECT_EQ(read_bytes(path), format_hotkeys(first));
        ASSERT_TRUE(fs::exists(bad));
        if (is_file) {
            EXPECT_EQ(read_bytes(bad), before);
        }

        // Later writes are ordinary ones: the kept file stays what the user had.
        const std::vector<HotkeyEntry> second = {target(2, 114, "y", "")};
        file.save(second);
        EXPECT_EQ(read_bytes(path), format_hotkeys(second));
        if (is_file) {
            EXPECT_EQ(read_bytes(bad), before);
        }
    }
}

// Every file the user could not get read is kept, each under a name of its own: a second start with a
// broken file never replaces what the first one kept, and a name that something else has is passed by.
TEST(HotkeyFile, EveryUnreadableFileIsKeptUnderANameNothingElseHas) {
    test::ScratchDir dir;
    test::CapturedReports reports;
    const fs::path path = dir.path() / "hotkeys.json";
    // Stands for one run of the program: the table and the HotkeyFile are new each time, so a free
    // name can only be found by looking at the disk. Writing the broken text first overwrites the
    // good table that the previous run saved.
    const auto start_and_save = [&](const std::string& written_by_hand) {
        write_bytes(path, written_by_hand);
        HotkeyTable table;
        HotkeyFile file;
        file.load(table);
        // Setting the old file aside must not count as a problem with the save.
        EXPECT_EQ(file.save({target(2, 124, "", "")}), std::nullopt);
    };

    start_and_save("first hand edit");
    start_and_save("second hand edit");
    // A folder with something in it occupies the third name. The names run .bad, .bad.2, .bad.3,
    // so the third hand edit has to skip to .bad.4.
    fs::create_directories(dir.path() / "hotkeys.json.bad.3" / "in-the-way");
    start_and_save("third hand edit");

    EXPECT_EQ(read_bytes(dir.path() / "hotkeys.json.bad"), "first hand edit");
    EXPECT_EQ(read_bytes(dir.path() / "hotkeys.json.bad.2"), "second hand edit");
    // The inner folder is checked, not just the outer one, to show that the contents were left
    // alone too.
    EXPECT_TRUE(fs::exists(dir.path() / "hotkeys.json.bad.3" / "in-the-way"));
    EXPECT_EQ(read_bytes(dir.path() / "hotkeys.json.bad.4"), "third hand edit");
    EXPECT_EQ(read_bytes(path), format_hotkeys({target(2, 124, "", "")}));
    EXPECT_EQ(reports.take().size(), 3U) << "one load report each, no save report";
}

}  // namespace
}  // namespace krv::hotkeys

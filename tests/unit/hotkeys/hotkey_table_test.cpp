// The hotkey table: the name tables, add-or-replace and delete, the dispatch look-up, and the guard
// between the thread that changes the table and the thread that reads it.
#include "hotkeys/hotkey_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hotkeys/hotkey_file.h"
#include "hotkeys/key_names.h"
#include "printers.h"

namespace krv::hotkeys {
namespace {

// Modifiers come before the key code, and both have the same type, so swapping them compiles
// without complaint. The title may be left out here because many of these tests only tell entries
// apart by process name.
HotkeyTarget target(std::int64_t mods, std::int64_t vk, std::string proc, std::string title = "",
                    std::int64_t d_num = 0, std::string s_key = "None", int field_count = 6) {
    return HotkeyTarget{mods, vk, std::move(proc), std::move(title), d_num, std::move(s_key), field_count};
}

// The expected rows are built from the numbering rule instead of being copied from the table, and
// compared as vectors, so the order of the rows counts as well as their contents.
TEST(KeyNames, TablesFollowTheirRulesAreOneToOneAndShowQuestionMarksForTheRest) {
    // Keys: F1-F24, 0-9, A-Z by their codes in sequence, then eight named keys.
    std::vector<std::pair<std::string, std::uint32_t>> expected;
    // F1 is 0x70 and F24 is 0x87; F13 comes out as 0x70 + 12 = 124, the code used in many entries
    // of these tests.
    for (int i = 0; i < 24; ++i)
        expected.emplace_back("F" + std::to_string(i + 1), 0x70 + i);
    // Digits and letters have their ASCII codes, so "0" is 0x30 and "Z" is 0x41 + 25 = 0x5A.
    for (int i = 0; i < 10; ++i)
        expected.emplace_back(std::string(1, static_cast<char>('0' + i)), 0x30 + i);
    for (int i = 0; i < 26; ++i)
        expected.emplace_back(std::string(1, static_cast<char>('A' + i)), 0x41 + i);
    for (const auto& [name, code] : std::vector<std::pair<std::string, std::uint32_t>>{{"Tab", 9},
                                                                                       {"Space", 32},
                                                                                       {"Enter", 13},
                                                                                       {"Esc", 27},
                                                                                       {"Left", 37},
                                                                                       {"Up", 38},
                                                                                       {"Right", 39},
                                                                                       {"Down", 40}}) {
        expected.emplace_back(name, code);
    }
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    for (const NamedValue& row : VK_MAP)
        keys.emplace_back(std::string(row.name), row.value);
    EXPECT_EQ(keys, expected);

    // Modifiers: each name joins its parts with "+", and its flags add up the parts' flags.
    const std::map<std::string, std::uint32_t> parts = {{"Alt", 1}, {"Ctrl", 2}, {"Shift", 4}, {"Win", 8}};
    std::set<std::uint32_t> flags;
    for (const NamedValue& row : MOD_MAP) {
        std::uint32_t sum = 0;
        const std::string name(row.name);
        // Cuts the name at each "+". For "Ctrl+Alt+Shift" the parts begin at 0, 5 and 9 and add 2
        // + 1 + 4 = 7. At the last part find() returns npos, which min() turns into the length 14,
        // so begin becomes 15 and the loop ends. "None" skips the loop and keeps the sum 0.
        for (std::size_t begin = 0; name != "None" && begin <= name.size();) {
            const std::size_t end = std::min(name.find('+', begin), name.size());
            // at() throws on a part that is not one of the four, so a misspelt row fails the test
            // instead of adding 0.
            sum += parts.at(name.substr(begin, end - begin));
            begin = end + 1;
        }
        EXPECT_EQ(row.value, sum) << name;
        // Two rows with the same flags would leave mod_name() with two answers for one value.
        EXPECT_TRUE(flags.insert(row.value).second) << name;
    }
    EXPECT_EQ(MOD_MAP.front().name, "None");

    // Both ways round, every row.
    for (const NamedValue& row : VK_MAP) {
        EXPECT_EQ(vk_name(row.value), row.name);
        EXPECT_EQ(vk_code(row.name), row.value);
    }
    for (const NamedValue& row : MOD_MAP) {
        EXPECT_EQ(mod_name(row.value), row.name);
        EXPECT_EQ(mod_flags(row.name), row.value);
    }
    // 11 is Alt, Ctrl and Win together, which has no row. 2^32 would become 0, and so "None", if
    // it were cut to 32 bits before the look-up.
    for (const std::int64_t value : {std::int64_t{11}, std::int64_t{-1}, std::int64_t{1} << 32,
                                     std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_EQ(mod_name(value), "?") << value;
    }
    // 0x88 is the first code after F24, and 0x41 + 2^32 would pass for "A" if its upper half were
    // dropped.
    for (const std::int64_t value :
         {std::int64_t{0}, std::int64_t{0x88}, std::int64_t{0x41} + (std::int64_t{1} << 32)}) {
        EXPECT_EQ(vk_name(value), "?") << value;
    }
    // Names match exactly: the case counts, and so does the order of the parts in a modifier name.
    EXPECT_EQ(vk_code("f13"), std::nullopt);
    EXPECT_EQ(mod_flags("Alt+Ctrl"), std::nullopt);
}

// The returned number is the position of the entry written. With five entries at the start, a
// combination not yet present lands at position 5.
TEST(HotkeyTable, AddOrReplaceReplacesTheFirstEntryOfTheCombinationInPlaceAndAppendsTheRest) {
    HotkeyTable table;
    // The fourth entry has a number where its title belongs, so it is of another shape although it
    // begins with a usable combination.
    table.assign(
        parse_hotkeys("[[2,124,\"a\",\"\"],[2,124,\"twin\",\"\"],[1,112,\"b\",\"\",2],[4,113,\"hand\",5],[9,"
                      "65,\"c\",\"t\",1,\"Ctrl+1\"]]"));

    // Same combination, different texts: the first of the two is replaced whole, with six fields.
    EXPECT_EQ(table.add_or_replace(target(2, 124, "new", "T", 3, "Ctrl+Tab")), 0U);
    // An entry of another shape whose first two fields are the combination is replaced too.
    EXPECT_EQ(table.add_or_replace(target(4, 113, "fixed")), 3U);
    // The same key with other modifiers is another combination.
    EXPECT_EQ(table.add_or_replace(target(0, 124, "bare")), 5U);

    const std::vector<HotkeyEntry> expected = {
        target(2, 124, "new", "T", 3, "Ctrl+Tab"), target(2, 124, "twin", "", 0, "None", 4),
        target(1, 112, "b", "", 2, "None", 5),     target(4, 113, "fixed"),
        target(9, 65, "c", "t", 1, "Ctrl+1"),      target(0, 124, "bare")};
    EXPECT_EQ(table.entries(), expected);
}

TEST(HotkeyTable, DeleteMovesLaterEntriesUpAndIgnoresPositionsPastTheEnd) {
    HotkeyTable table;
    table.assign({target(1, 112, "a"), target(1, 113, "b"), target(1, 114, "c")});
    // Positions count from 0, so 3 is the first one past the end of these three entries.
    EXPECT_FALSE(table.remove(3));
    EXPECT_TRUE(table.remove(0));
    EXPECT_EQ(table.entries(), (std::vector<HotkeyEntry>{target(1, 113, "b"), target(1, 114, "c")}));
    EXPECT_TRUE(table.remove(1));
    EXPECT_TRUE(table.remove(0));
    EXPECT_FALSE(table.remove(0));
    EXPECT_TRUE(table.entries().empty());
}

// An identifier is the position plus one. An entry of another shape yields no request but still
// uses up its number, so the entry after it keeps identifier 4.
TEST(HotkeyTable, LookupSelectsOnlyIdentifiersOneToTheCountWithTheDefaultsOfShortEntries) {
    HotkeyTable table;
    table.assign(parse_hotkeys(
        "[[2,124,\"firefox\",\"Inbox\",2,\"Ctrl+3\"],[2,125,\"term\",\"\"],[2,126],[2,127,\"ed\",\"\",1]]"));
    struct Case {
        std::uint64_t id;
        std::optional<ActivationRequest> request;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt},
        {1, ActivationRequest{"firefox", "Inbox", 2, "Ctrl+3"}},
        {2, ActivationRequest{"term", "", 0, "None"}},
        {3, std::nullopt},  // another shape: never registered, never activated
        {4, ActivationRequest{"ed", "", 1, "None"}},
        {5, std::nullopt},
        {std::numeric_limits<std::uint64_t>::max(), std::nullopt},  // -1 as the message carries it
    };
    for (const auto& c : cases) {
        const auto got = table.lookup(c.id);
        // Presence is compared first, and the contents only when both sides have some, so a
        // mismatch never dereferences an empty optional.
        EXPECT_EQ(got.has_value(), c.request.has_value()) << c.id;
        if (got && c.request) {
            EXPECT_EQ(*got, *c.request) << c.id;
        }
    }
}

// Both values must fit an unsigned 32-bit integer: 4294967295 passes, while -1 and 4294967296 do
// not. The result has one slot per entry, empty where nothing can be registered, so positions
// still match those of the table.
TEST(HotkeyTable, CombinationsLeaveOutWhatRegisterHotKeyCannotTakeUnchanged) {
    HotkeyTable table;
    table.assign(
        parse_hotkeys("[[2,124,\"\",\"\"],[-1,124,\"\",\"\"],[2,4294967296,\"\",\"\"],[1,2],"
                      "[4294967295,255,\"\",\"\"],[16386,65,\"\",\"\"]]"));
    const std::vector<std::optional<Combination>> expected = {
        Combination{2, 124},           std::nullopt,          std::nullopt, std::nullopt,
        Combination{4294967295U, 255}, Combination{16386, 65}};
    EXPECT_EQ(table.combinations(), expected);
}

// The UI thread changes the table while the tray thread looks entries up and reads it for a pass;
// ThreadSanitizer checks that every access of the tray thread is guarded.
TEST(HotkeyTable, TrayThreadReadsWhileTheUiThreadChangesTheTable) {
    HotkeyTable table;
    std::atomic<bool> done{false};
    std::thread tray([&] {
        [[maybe_unused]] std::size_t seen = 0;
        // The body runs before the flag is tested, so the tray thread reads the table at least
        // once even if all rounds are over by then.
        do {
            for (std::uint64_t id = 1; id <= 4; ++id) {
                // The text is read after lookup() has returned, when the other thread may already
                // be replacing that entry, so the request must not refer into the table.
                if (const auto request = table.lookup(id)) seen += request->proc.size();
            }
            seen += table.combinations().size();
        } while (!done.load());
    });
    // Each round starts with two entries, replaces the second, appends a third and removes the
    // first, which leaves the two expected at the end.
    for (int round = 0; round < 300; ++round) {
        table.assign({target(1, 112, "first entry with a long name"), target(1, 113, "b")});
        table.add_or_replace(target(1, 113, "replaced with a longer text than before"));
        table.add_or_replace(target(2, 114, "appended"));
        table.remove(0);
    }
    // Has to come before join(), because the tray thread loops until it sees the flag.
    done = true;
    tray.join();
    EXPECT_EQ(table.entries().size(), 2U);
}

}  // namespace
}  // namespace krv::hotkeys

// Cell texts, desktop labels, the rebuild order and the heading sort of the window list.
#include "view/rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace krv::view {
namespace {

using inventory::WindowData;
using inventory::WindowDataPtr;

// Checks the steps that turn window records into list rows: the text of each cell, the desktop
// label, the order after a rebuild and the order after a heading sort. Small helpers build records
// with only the fields a test needs and reduce a list of them to process names. The two orderings
// differ in form: order_for_view returns the records themselves, while heading_sort_order takes
// the texts of one column and returns row indexes. Both must leave equal rows in the order they
// came.
WindowDataPtr record(std::string process, bool keep = false, std::string title = "") {
    auto wd = std::make_shared<WindowData>();
    wd->process = std::move(process);
    wd->title = std::move(title);
    wd->keep = keep;
    return wd;
}

// Makes an ordering readable in a failure message, but cannot tell two records of the same process
// apart.
std::vector<std::string> processes(const std::vector<WindowDataPtr>& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r->process);
    return out;
}

TEST(TreeValues, KeepPinAndTheRectangleInDecimal) {
    WindowData remembered;
    remembered.process = "gone.exe";
    remembered.title = "closed";
    remembered.left = -5;
    remembered.top = 7;
    remembered.width = 300;
    remembered.height = 200;
    remembered.keep = true;
    // Copied before the changes, so the two rows share process, title and rectangle and differ
    // only in the marks.
    WindowData live = remembered;
    live.keep = false;
    live.is_pinned = true;
    // The handle has no cell of its own: the expected row holds eight texts and 42 is not among
    // them.
    live.hwnd = 42;

    EXPECT_EQ(tree_values(remembered), (RowValues{"☑", "", "gone.exe", "closed", "-5", "7", "300", "200"}));
    EXPECT_EQ(tree_values(live), (RowValues{"☐", "📌", "gone.exe", "closed", "-5", "7", "300", "200"}));
}

TEST(DesktopLabel, NameOrTheOneBasedPositionInTheList) {
    const struct {
        std::string name;
        int number;  // the descriptor's own number, which the label never uses
        std::size_t index;
        std::string expected;
    } cases[] = {
        {"", 1, 0, "デスクトップ 1"},
        {"Work", 2, 1, "Work"},
        {"", 3, 2, "デスクトップ 3"},
        {"", 7, 1, "デスクトップ 2"},
    };
    // The index counts from zero and the label from one: the nameless desktop at index 1 becomes
    // number 2, although its own number is 7.
    for (const auto& c : cases) {
        platform::Desktop desktop;
        desktop.id = "id";
        desktop.name = c.name;
        desktop.number = c.number;
        EXPECT_EQ(desktop_label(desktop, c.index), c.expected) << c.name << " at " << c.index;
    }
}

TEST(RebuildOrder, KeptFirstThenProcessWithoutCaseAndStable) {
    const auto first_notes = record("notepad.exe", false, "first");
    const auto second_notes = record("NOTEPAD.EXE", false, "second");
    const std::vector<WindowDataPtr> in = {
        first_notes,  record("notepad.exe", true), record("Explorer.EXE"),
        second_notes, record("chrome.exe"),        record("zeta.exe", true)};

    const auto out = order_for_view(in);

    // The two kept records lead, sorted between themselves. Among the rest chrome.exe comes before
    // Explorer.EXE, which a comparison with case would reverse, since a capital E sorts before a
    // small c.
    EXPECT_EQ(processes(out), (std::vector<std::string>{"notepad.exe", "zeta.exe", "chrome.exe",
                                                        "Explorer.EXE", "notepad.exe", "NOTEPAD.EXE"}));
    // Equal in both keys: the order they came in.
    EXPECT_EQ(out[4], first_notes);
    // These compare pointers, so they also show that the very records passed in come back, not
    // copies.
    EXPECT_EQ(out[5], second_notes);
}

TEST(HeadingSort, ByIntegerWhenEveryTextConvertsElseByCodePointsStableBothWays) {
    // Each number in order is the index of the input row to show at that place: 640, 1200, 80
    // ascending gives 2, 0, 1. Descending is not the ascending result reversed: for b, a, b, a
    // that would give 2, 0, 3, 1, while the expected 0, 2, 1, 3 keeps equal rows in sequence.
    const struct {
        const char* name;
        std::vector<std::string> texts;
        bool descending;
        std::vector<std::size_t> order;
    } cases[] = {
        // Text: code points, capitals before small letters.
        {"text ascending", {"notepad.exe", "Explorer.EXE", "chrome.exe"}, false, {1, 2, 0}},
        {"text descending", {"notepad.exe", "Explorer.EXE", "chrome.exe"}, true, {0, 2, 1}},
        // Integers by value, any digits of the rule.
        {"numbers by value", {"640", "1200", "80"}, false, {2, 0, 1}},
        {"numbers descending", {"640", "1200", "80"}, true, {1, 0, 2}},
        {"full-width and signs", {"１０", "-3", "+2"}, false, {1, 2, 0}},
        // One text that is no integer makes the whole column text.
        {"mixed is text", {"9", "10", "x"}, false, {1, 0, 2}},
        // Equal keys keep their present order in both directions.
        {"stable ascending", {"b", "a", "b", "a"}, false, {1, 3, 0, 2}},
        {"stable descending", {"b", "a", "b", "a"}, true, {0, 2, 1, 3}},
        {"equal numbers descending", {"7", "07", "+7"}, true, {0, 1, 2}},
        // The marks of the Keep and Pin columns sort as text.
        {"keep and pin marks", {"☑", "☐", "📌", ""}, false, {3, 1, 0, 2}},
        {"no rows", {}, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(heading_sort_order(c.texts, c.descending), c.order) << c.name;
    }
}

TEST(Columns, IdentifiersAreTheHeadingsInDisplayOrder) {
    const std::vector<std::string> ids = {"Keep", "Pin", "Process", "Title",
                                          "Left", "Top", "Width",   "Height"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(column_position(ids[i]), static_cast<int>(i) + 1) << ids[i];
    }
    // The lookup is exact in case, and an unknown or empty name gives no position instead of a
    // default column.
    EXPECT_EQ(column_position("keep"), std::nullopt);
    EXPECT_EQ(column_position(""), std::nullopt);
}

}  // namespace
}  // namespace krv::view

// The in-place editor's rule: which cells take text, how it converts, what is refused.
#include "view/cell_edit.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

#include "view/columns.h"

namespace krv::view {
namespace {

// Checks how text typed into a list cell changes a window record. apply_cell_edit gets a record, a
// column position and the text, and returns whether it took the edit. The first test runs each
// case on a new sample, so edits do not add up, and compares the whole outcome. The second ties
// the positions to the headings in kColumns and to is_editable.
inventory::WindowData sample() {
    inventory::WindowData wd;
    wd.process = "app.exe";
    wd.title = "win";
    wd.left = 10;
    wd.top = 20;
    wd.width = 400;
    wd.height = 300;
    return wd;
}

// The fields an edit may change, gathered so that one comparison covers them all and an edit
// landing in the wrong field shows up.
struct Stored {
    std::string title;
    int left, top, width, height;
    bool operator==(const Stored&) const = default;
};

// The values are matched by position, and four of them are plain ints, so their order must follow
// the members of Stored; a swap would still compile.
Stored stored(const inventory::WindowData& wd) {
    return {wd.title, wd.left, wd.top, wd.width, wd.height};
}

TEST(CellEdit, TitleAsTypedGeometryByTheIntegerRuleOtherCellsNever) {
    const Stored unchanged{"win", 10, 20, 400, 300};
    const struct {
        const char* name;
        int position;
        std::string typed;
        bool accepted;
        Stored after;
    } cases[] = {
        {"negative left", kLeftPosition, "-300", true, {"win", -300, 20, 400, 300}},
        {"blanks around", kTopPosition, " 42 ", true, {"win", 10, 42, 400, 300}},
        {"full-width digits", kWidthPosition, "４２", true, {"win", 10, 20, 42, 300}},
        {"underscore between digits", kWidthPosition, "1_024", true, {"win", 10, 20, 1024, 300}},
        {"zero height", kHeightPosition, "0", true, {"win", 10, 20, 400, 0}},
        {"int minimum", kLeftPosition, "-2147483648", true, {"win", -2147483648, 20, 400, 300}},
        {"decimal point", kLeftPosition, "12.5", false, unchanged},
        {"letters", kTopPosition, "abc", false, unchanged},
        {"empty", kWidthPosition, "", false, unchanged},
        {"lone sign", kHeightPosition, "-", false, unchanged},
        {"blank after sign", kLeftPosition, "- 5", false, unchanged},
        {"beyond int", kLeftPosition, "2147483648", false, unchanged},
        {"far beyond int", kHeightPosition, "-99999999999", false, unchanged},
        {"title as typed", kTitlePosition, " new title ", true, {" new title ", 10, 20, 400, 300}},
        {"empty title", kTitlePosition, "", true, {"", 10, 20, 400, 300}},
        {"number into keep", kKeepPosition, "1", false, unchanged},
        {"pin", kPinPosition, "📌", false, unchanged},
        {"process never changes", kProcessPosition, "other.exe", false, unchanged},
        {"outside the columns", 9, "5", false, unchanged},
    };
    for (const auto& c : cases) {
        inventory::WindowData wd = sample();
        EXPECT_EQ(apply_cell_edit(wd, c.position, c.typed), c.accepted) << c.name;
        // Compared for refused edits too: returning false is not enough, the record must also be
        // left as it was.
        EXPECT_EQ(stored(wd), c.after) << c.name;
        // The process name is not part of Stored, so it needs its own check.
        EXPECT_EQ(wd.process, "app.exe") << c.name;
    }
}

// By the heading each position shows: a column inserted or moved changes what a position means and fails
// this.
TEST(CellEdit, TitleAndTheRectangleAreEditedAsTextKeepPinAndProcessNever) {
    const struct {
        std::string_view heading;
        bool editable;
    } columns[] = {{"Keep", false}, {"Pin", false}, {"Process", false}, {"Title", true},
                   {"Left", true},  {"Top", true},  {"Width", true},    {"Height", true}};
    // Stops before the loop if the counts differ, which keeps the index within kColumns.
    ASSERT_EQ(std::size(columns), static_cast<std::size_t>(kColumnCount));
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        // Positions count from one: Title has index 3 and position 4.
        const int position = static_cast<int>(i) + 1;
        EXPECT_EQ(kColumns[i].id, columns[i].heading) << position;
        EXPECT_EQ(is_editable(position), columns[i].editable) << columns[i].heading;
    }
    // Zero and kColumnCount + 1 are the nearest positions outside the range on either side.
    EXPECT_FALSE(is_editable(0));
    EXPECT_FALSE(is_editable(kColumnCount + 1));
}

}  // namespace
}  // namespace krv::view

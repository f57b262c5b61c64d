// The layout file's codec: its name, its CSV rows both ways, read whole or in pieces.
#include "inventory/layout_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "support/layout_rows.h"

namespace krv::inventory {
namespace {

// The format's own tests spell the bytes; every other test makes its files with the writer.
const std::string kBom = "\xEF\xBB\xBF";

// A row as read, in one comparable value.
using Row = test::LayoutRow;
using test::row_of;

std::vector<Row> parse(std::string_view bytes) {
    std::vector<Row> rows;
    parse_layout(bytes, [&](const LayoutRecord& r) { rows.push_back(row_of(r)); });
    return rows;
}

std::string written(const std::vector<Row>& rows) {
    return test::layout_bytes(rows);
}

TEST(LayoutFileName, IsWidthXHeightCsv) {
    EXPECT_EQ(layout_file_name({1920, 1080}), "1920x1080.csv");
    EXPECT_EQ(layout_file_name({5760, 1200}), "5760x1200.csv");
    EXPECT_EQ(layout_file_name({800, 600}), "800x600.csv");
}

TEST(LayoutWriter, QuotesOnlyWhatNeedsItAndEndsRowsWithCrLf) {
    EXPECT_EQ(written({}), kBom);
    EXPECT_EQ(written({{"notepad.exe", "memo", 10, 20, 300, 400, 1, false},
                       {"code.exe", "a,b \"q\"", -1920, -5, 800, 600, 2, true},
                       {"x", "cr\rlf\n", 0, 0, 0, 0, 3, false}}),
              kBom +
                  "notepad.exe,memo,10,20,300,400,1,0\r\n"
                  "code.exe,\"a,b \"\"q\"\"\",-1920,-5,800,600,2,1\r\n"
                  "x,\"cr\rlf\n\",0,0,0,0,3,0\r\n");
}

TEST(LayoutWriter, IllFormedTextIsWrittenAsUtf8) {
    const std::string bytes = written({{"p\xff.exe", "t\xc3", 0, 0, 0, 0, 1, false}});
    EXPECT_EQ(bytes, kBom + "p\uFFFD.exe,t\uFFFD,0,0,0,0,1,0\r\n");
    EXPECT_EQ(parse(bytes).size(), 1U);
}

TEST(LayoutRoundTrip, TextAndNumbersComeBackUnchanged) {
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
    std::vector<Row> rows;
    int i = 0;
    for (const auto& text : texts) {
        rows.push_back({"proc " + text, text, -2560 + i, -1440 - i, 100 + i, 50, 1 + i % 2, i % 2 == 1});
        ++i;
    }
    rows.push_back({"extremes", "", INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN, false});
    EXPECT_EQ(parse(written(rows)), rows);
}

TEST(ParseLayout, ReadsRowsByTheFileRules) {
    const Row a{"a", "t", 1, 2, 3, 4, 1, false};
    const Row b{"b", "t", 1, 2, 3, 4, 2, true};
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
        {"signs without digits, doubled signs: skipped",
         "x,t,-,2,3,4,1\r\nx,t,+-1,2,3,4,1\r\na,t,+1,2,3,4,1\r\n",
         {a}},
        {"negative coordinates",
         "a,t,-1920,-1080,800,600,1,0\r\n",
         {{"a", "t", -1920, -1080, 800, 600, 1, false}}},
        {"desktop numbers outside any list are kept",
         "a,t,1,2,3,4,0\r\na,t,1,2,3,4,-1\r\n",
         {{"a", "t", 1, 2, 3, 4, 0, false}, {"a", "t", 1, 2, 3, 4, -1, false}}},
        {"quoted fields spanning lines",
         "a,\"x,\"\"y\"\"\r\nz\",1,2,3,4,1\r\nb,t,1,2,3,4,2,1\r\n",
         {{"a", "x,\"y\"\r\nz", 1, 2, 3, 4, 1, false}, b}},
        {"a quote inside an unquoted field is text",
         "a,say \"hi\",1,2,3,4,1\r\n",
         {{"a", "say \"hi\"", 1, 2, 3, 4, 1, false}}},
        {"text after a closing quote belongs to the field",
         "\"a\"b\"c,\"\"\"t\",1,2,3,4,1\r\n",
         {{"ab\"c", "\"t", 1, 2, 3, 4, 1, false}}},
        {"invalid UTF-8 in process or title: that row skipped",
         "a,t,1,2,3,4,1,0\r\nx\xff,t,1,2,3,4,1,0\r\nx,\xe6\x97,1,2,3,4,1,0\r\nb,t,1,2,3,4,2,1\r\n",
         {a, b}},
        {"invalid UTF-8 in a number: that row skipped", "x,t,1\xff,2,3,4,1\r\na,t,1,2,3,4,1\r\n", {a}},
        {"NUL bytes are text",
         std::string("a\0,t,1,2,3,4,1\r\n", 16),
         {{std::string("a\0", 2), "t", 1, 2, 3, 4, 1, false}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.bytes), c.expected) << c.name;
    }
}

TEST(ParseLayout, UnclosedQuoteStopsAfterTheRowsBeforeIt) {
    std::vector<Row> rows;
    const std::string bytes = kBom + "a,t,1,2,3,4,1\r\n\"b\r\n\",\"open,1,2,3,4,1\r\nc,t,1,2,3,4,1\r\n";
    try {
        parse_layout(bytes, [&](const LayoutRecord& r) { rows.push_back(row_of(r)); });
        ADD_FAILURE() << "no error";
    } catch (const LayoutError& e) {
        // The row that holds the open quote starts on line 2.
        EXPECT_EQ(std::string(e.what()), "line 2: a quoted field is not closed before the end of the file");
    }
    EXPECT_EQ(rows, (std::vector<Row>{{"a", "t", 1, 2, 3, 4, 1, false}}));

    // Line ends inside quoted fields count as lines: a CR LF pair once, a bare CR or LF each, also where
    // the file's bytes elsewhere would make a pair of them.
    const struct {
        std::string bytes;
        std::size_t line;
    } counted[] = {
        {"x\n\"\rb\",t,1,2,3,4,1\r\n\"open", 4},
        {"\"a\r\n\r\nb\n\rc\r\",t,1,2,3,4,1\n\"open", 7},
    };
    for (const auto& c : counted) {
        try {
            parse_layout(c.bytes, [](const LayoutRecord&) {});
            ADD_FAILURE() << "no error for " << testing::PrintToString(c.bytes);
        } catch (const LayoutError& e) {
            EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) +
                                                 ": a quoted field is not closed before the end of the file")
                << testing::PrintToString(c.bytes);
        }
    }
}

// What reading a file gave: its rows, then the error that ended it, if one did.
struct Outcome {
    std::vector<Row> rows;
    std::string error;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Outcome& o) {
        for (const Row& r : o.rows)
            os << r << "; ";
        return os << o.error;
    }
};

// Reads `bytes` handed over in pieces that end at `cuts` (ascending positions).
Outcome read_in_pieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    Outcome out;
    LayoutReader reader([&](const LayoutRecord& r) { out.rows.push_back(row_of(r)); });
    try {
        std::size_t from = 0;
        for (const std::size_t cut : cuts) {
            reader.feed(bytes.substr(from, cut - from));
            from = cut;
        }
        reader.feed(bytes.substr(from));
        reader.finish();
    } catch (const LayoutError& e) {
        out.error = e.what();
    }
    return out;
}

// The file is read in pieces that may end anywhere: inside a field, between CR and LF, inside a quoted
// section, between the quotes of a doubled one, inside the byte-order mark. Cut at every byte, and into
// single bytes, each file reads exactly as it does whole.
TEST(LayoutReader, PiecesEndingAnywhereReadAsTheWholeFile) {
    const std::string files[] = {
        kBom + "a,t,1,2,3,4,1,0\r\nb,t,1,2,3,4,2,1\r\n",
        "a,t,1,2,3,4,1,0\rb,t,1,2,3,4,2,1\r\r\nc,t,1,2,3,4,1",
        "a,\"x,\"\"y\"\"\r\nz\",1,2,3,4,1\r\n\"a\"b\"c,\"\"\"t\",1,2,3,4,1\r\nb,\"\",1,2,3,4,2,1\n",
        kBom + "a,t,1,2,3,4,1\r\n\"b\r\n\",\"open,1,2,3,4,1\r\nc,t,1,2,3,4,1\r\n",
        "\xEF\xBB",
        kBom,
        "x,t,1,2,3,4\r\n\u65e5\u672c,\U0001F600,1,2,3,4,1\r\n",
    };
    for (const std::string& file : files) {
        const Outcome whole = read_in_pieces(file, {});
        for (std::size_t cut = 0; cut <= file.size(); ++cut) {
            EXPECT_EQ(read_in_pieces(file, {cut}), whole)
                << testing::PrintToString(file) << " cut at " << cut;
        }
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < file.size(); ++cut)
            every_byte.push_back(cut);
        EXPECT_EQ(read_in_pieces(file, every_byte), whole) << testing::PrintToString(file) << " byte by byte";
    }
    // The whole reading is the file rules' (above): one check that it is not empty here either.
    EXPECT_EQ(read_in_pieces(files[3], {}).error,
              "line 2: a quoted field is not closed before the end of the file");
}

}  // namespace
}  // namespace krv::inventory

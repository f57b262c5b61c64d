// The text helpers: the integer text rule, case mapping, code-point order, UTF-8 checks and trimming.
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace krv::text {
namespace {

constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();

TEST(IntegerRule, ConvertsOnlyTextOfTheRule) {
    const struct {
        std::string text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"42", 42},
        {"007", 7},
        {"-0", 0},
        {" \t42\r\n", 42},
        {"\u3000-5\u3000", -5},  // ideographic space at both ends
        {"\u00a012\u2003", 12},  // no-break space, em space
        {"+17", 17},
        {"-17", -17},
        {"\uff11\uff12\uff13", 123},  // full-width digits
        {"-\uff19", -9},
        {"\u0664\u0662", 42},  // Arabic-Indic digits
        {"\u06f1\u06f0", 10},  // extended Arabic-Indic digits
        {"\u0967\u0968", 12},  // Devanagari digits
        {"1\u0662", 12},       // scripts may mix
        {"\U0001D7D9", 1},     // mathematical double-struck one: Nd, outside the BMP
        {"1_000", 1000},
        {"-1_2_3", -123},
        {"\uff11_\uff12", 12},
        {"9223372036854775807", kInt64Max},
        {"-9223372036854775808", kInt64Min},
        {"0009223372036854775807", kInt64Max},
        // Not the rule.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"- 1", std::nullopt},
        {"+ 1", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1-", std::nullopt},
        {"1 2", std::nullopt},
        {"1.0", std::nullopt},
        {".5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"12a", std::nullopt},
        {"\uff0d1", std::nullopt},  // full-width minus is not a sign
        {"\u2212"
         "1",
         std::nullopt},  // nor is the minus sign
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__0", std::nullopt},
        {"-_1", std::nullopt},
        {"_", std::nullopt},
        {"\u00b2", std::nullopt},   // superscript two: a digit, not a decimal digit
        {"\u2167", std::nullopt},   // Roman numeral eight
        {"\u4e00", std::nullopt},   // CJK "one"
        {"\u200b1", std::nullopt},  // zero-width space is not white space
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        {"\xff"
         "1",
         std::nullopt},
        {"1\xc3", std::nullopt},
        {"\xef\xbc", std::nullopt},  // a truncated full-width digit
        {std::string("1\0"
                     "2",
                     3),
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_integer(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

// Characters with a digit value that are not decimal digits; a system's digit folding takes them all in.
TEST(IntegerRule, DigitLookAlikesDoNotCount) {
    for (const char* text : {"\u00b9", "\u2082", "1\u2082", "\u2460", "\u2474", "\u2488", "\u278a",
                             "\U0001F101", "\U0001F100"}) {
        EXPECT_EQ(parse_integer(text), std::nullopt) << testing::PrintToString(std::string(text));
    }
    // Decimal digits that sit beside such characters still count.
    EXPECT_EQ(parse_integer("\U0001FBF7"), 7);  // segmented digit seven
    EXPECT_EQ(parse_integer("\u0e57"), 7);      // Thai digit seven
}

TEST(ParseInt, RefusesValuesOutsideInt) {
    EXPECT_EQ(parse_int("2147483647"), 2147483647);
    EXPECT_EQ(parse_int("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(parse_int("2147483648"), std::nullopt);
    EXPECT_EQ(parse_int("-2147483649"), std::nullopt);
    EXPECT_EQ(parse_int(" \uff12_\uff10 "), 20);
    EXPECT_EQ(parse_int("x"), std::nullopt);
}

TEST(ToLower, MapsFullUnicodeCase) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Hello World", "hello world"},
        {"\u00c4\u00d6\u00dc", "\u00e4\u00f6\u00fc"},              // ÄÖÜ
        {"\u0391\u0392\u0393", "\u03b1\u03b2\u03b3"},              // Greek
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {"\u0130", "i\u0307"},                                     // dotted capital I: two code points
        {"\uff21\uff22", "\uff41\uff42"},                          // full-width Latin
        {"\u0416\u0418\u0412", "\u0436\u0438\u0432"},              // Cyrillic
        {"\U00010400", "\U00010428"},                              // Deseret, outside the BMP
        {"\u65e5\u672c\u8a9e \U0001F600", "\u65e5\u672c\u8a9e \U0001F600"},
        {"", ""},
        {"A\xff"
         "B",
         "a\ufffd"
         "b"},  // ill-formed bytes become U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.in), c.out) << c.in;
    }
}

TEST(ToLower, MapsLettersOfOtherBlocksByTheirUnicodeMapping) {
    EXPECT_EQ(to_lower("\u1e9e"), "\u00df");  // capital sharp s
    EXPECT_EQ(to_lower("\u2126"), "\u03c9");  // ohm sign
    EXPECT_EQ(to_lower("\u212a"), "k");       // kelvin sign
}

TEST(CompareCodePoints, OrdersByCodePointNotUtf16) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"a", "b", -1},
        {"b", "a", 1},
        {"abc", "abc", 0},
        {"", "a", -1},
        {"ab", "abc", -1},
        {"Z", "a", -1},
        // In UTF-16 order a character outside the BMP (a surrogate pair) would sort before these.
        {"\uffff", "\U0001F600", -1},
        {"\ue000", "\U00010000", -1},
        {"\U0001F600", "\uff5e", 1},
        {"\u00e9", "\u0065\u0301", 1},  // no normalisation: é vs e + combining acute
        // Where bytes and code points disagree: a lone lead byte is U+FFFD, above U+00E9 ...
        {"\xc3", "\xc3\xa9", 1},
        {"x\xc3", "x\xc3\xa9", 1},
        // ... and U+FFFD spelt ill-formed or well-formed is the same code point, so the next one decides.
        {"x\xff"
         "a",
         "x\xef\xbf\xbd"
         "b",
         -1},
        {"\xc3"
         "a",
         "\xc3"
         "b",
         -1},
    };
    for (const auto& c : cases) {
        const int result = compare_code_points(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(CompareCodePoints, IsATotalOrderOverIllFormedBytes) {
    const std::string samples[] = {"\xff", "\xfe", "\xef\xbf\xbd", "a\xff", "a", "\xc3", ""};
    for (const auto& a : samples) {
        EXPECT_EQ(compare_code_points(a, a), 0);
        for (const auto& b : samples) {
            const int ab = compare_code_points(a, b);
            const int ba = compare_code_points(b, a);
            EXPECT_EQ((ab > 0) - (ab < 0), -((ba > 0) - (ba < 0))) << a << " / " << b;
            if (a != b) {
                EXPECT_NE(ab, 0) << a << " / " << b;
            }
        }
    }
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedSequences) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\u65e5\u672c", true},
        {"\U0001F600", true},
        {std::string("a\0b", 3), true},
        {"\xff", false},
        {"\x80", false},              // lone continuation byte
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong, three bytes
        {"\xed\xa0\x80", false},      // UTF-16 surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xe6\x97", false},          // truncated at the end
        {"\xe6\x97"
         "a",
         false},  // truncated in the middle
        // After an ASCII start the check goes on where the first other byte is.
        {"Document 1 \u65e5", true},
        {"Document 1 \xff", false},
        {"Document 1 \xe6\x97", false},
        {"Document 1 \u65e5 \xc0\xaf", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(ToValidUtf8, ReplacesOnlyIllFormedBytes) {
    EXPECT_EQ(to_valid_utf8("\u65e5\U0001F600"), "\u65e5\U0001F600");
    EXPECT_EQ(to_valid_utf8("a\xff"
                            "b"),
              "a\ufffd"
              "b");
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8("\xed\xa0\x80\xe6\x97")));
}

TEST(ToValidUtf8, ReplacesEachMaximalSubpartOnce) {
    // A sequence cut short is one replacement, and the byte that cut it starts afresh.
    EXPECT_EQ(to_valid_utf8("\xe6\x97"
                            "a"),
              "\ufffd"
              "a");
    EXPECT_EQ(to_valid_utf8("\xf0\x9f\x98 "), "\ufffd ");
    // A lead byte whose next byte can never follow it is a subpart of its own.
    EXPECT_EQ(to_valid_utf8("\xed\xa0\x80"), "\ufffd\ufffd\ufffd");
    EXPECT_EQ(to_valid_utf8("\xe0\x80\xaf"), "\ufffd\ufffd\ufffd");
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\n x \n", "x"},
        {"\u3000\u65e5\u672c\u3000", "\u65e5\u672c"},  // ideographic space
        {"\u00a0x\u2029", "x"},                        // no-break space, paragraph separator
        {"\u200bx\u200b", "\u200bx\u200b"},            // zero-width space is not white space
        {"   ", ""},
        {"", ""},
        {" \xff ", "\xff"},            // ill-formed bytes are kept, not trimmed
        {"\xe3\x80 x", "\xe3\x80 x"},  // a truncated ideographic space is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.out) << testing::PrintToString(c.in);
    }
}

TEST(ContainsCaseInsensitive, MatchesAfterLowerCasingBoth) {
    EXPECT_TRUE(contains_case_insensitive("Visual STUDIO Code", "studio"));
    EXPECT_TRUE(contains_case_insensitive("\u00c4RGER", "\u00e4rg"));
    EXPECT_TRUE(contains_case_insensitive("\uff21\uff22\uff23", "\uff42"));
    EXPECT_TRUE(contains_case_insensitive("anything", ""));
    EXPECT_FALSE(contains_case_insensitive("abc", "abcd"));
    EXPECT_FALSE(contains_case_insensitive("", "a"));
    EXPECT_FALSE(contains_case_insensitive("\u00e4", "a"));  // no accent folding
    EXPECT_TRUE(
        contains_case_insensitive("X\xff"
                                  "Y",
                                  "\xff"
                                  "y"));  // both sides map ill-formed bytes alike
}

}  // namespace
}  // namespace krv::text

// The character properties of the text helpers over ICU.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

#include "text/unicode.h"

namespace krv::text::detail {

std::int32_t next_code_point(std::string_view utf8, std::size_t& pos) {
    // ICU indexes with int32_t; one sequence is at most four bytes, so it is decoded from a window
    // that always fits, however long the text.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size() - pos, 4));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(utf8.data() + pos, i, window, c);
    pos += static_cast<std::size_t>(i);
    return c;
}

int decimal_digit_value(std::int32_t c) {
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) {
        return -1;
    }
    return u_charDigitValue(c);
}

bool is_white_space(std::int32_t c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

std::string lower_case(std::string_view valid_utf8) {
    // Beyond int32_t the text is far outside anything this program handles, and ICU cannot index it.
    if (valid_utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::string(valid_utf8);
    }
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(valid_utf8.data(), static_cast<std::int32_t>(valid_utf8.size())));
    // The root locale gives the language-neutral full mapping (final sigma, dotted capital I)
    // whatever the process locale is.
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace krv::text::detail

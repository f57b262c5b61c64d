#include "text/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace krv::text {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// Walks UTF-8 one code point at a time; an ill-formed sequence (overlong, surrogate, truncated,
// beyond U+10FFFF) comes back as a negative value and the walk still advances past it.
class CodePoints {
  public:
    explicit CodePoints(std::string_view s) : s_(s) {}
    bool done() const { return pos_ >= length(); }
    std::size_t position() const { return static_cast<std::size_t>(pos_); }
    UChar32 next() {
        UChar32 c = 0;
        U8_NEXT(s_.data(), pos_, length(), c);
        return c;
    }

  private:
    std::int32_t length() const { return static_cast<std::int32_t>(s_.size()); }
    std::string_view s_;
    std::int32_t pos_ = 0;
};

// ICU indexes with int32_t; beyond that the text is far outside anything this program handles,
// and refusing it keeps the index arithmetic sound.
bool fits_icu_index(std::string_view s) {
    return s.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

bool is_white_space(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

// Ill-formed sequences become U+FFFD. Callers have checked fits_icu_index.
icu::UnicodeString decode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::string encode(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

int digit_value(UChar32 c) {
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) {
        return -1;
    }
    return u_charDigitValue(c);
}

}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view utf8) {
    if (!fits_icu_index(utf8)) {
        return std::nullopt;
    }
    const std::string trimmed = trim(utf8);
    std::string_view rest = trimmed;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // The magnitude is gathered unsigned so that the most negative value still fits.
    const std::uint64_t limit = negative
                                    ? std::uint64_t{1} << 63U
                                    : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    bool any_digit = false;
    bool after_underscore = false;
    CodePoints walk(rest);
    while (!walk.done()) {
        const UChar32 c = walk.next();
        if (c == '_') {
            // Only between two digits: not first, not doubled, not last (checked after the loop).
            if (!any_digit || after_underscore) {
                return std::nullopt;
            }
            after_underscore = true;
            continue;
        }
        const int digit = digit_value(c);
        if (digit < 0) {
            return std::nullopt;
        }
        const auto d = static_cast<std::uint64_t>(digit);
        if (magnitude > (limit - d) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + d;
        any_digit = true;
        after_underscore = false;
    }
    if (!any_digit || after_underscore) {
        return std::nullopt;
    }
    if (negative) {
        // -(2^63) is representable; write it without overflowing the negation.
        return magnitude == (std::uint64_t{1} << 63U) ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<int> parse_int(std::string_view utf8) {
    const auto value = parse_integer(utf8);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::string to_lower(std::string_view utf8) {
    if (!fits_icu_index(utf8)) {
        return std::string(utf8);
    }
    // The root locale gives the language-neutral full mapping (final sigma, dotted capital I)
    // whatever the process locale is.
    icu::UnicodeString s = decode(utf8);
    s.toLower(icu::Locale::getRoot());
    return encode(s);
}

int compare_code_points(std::string_view a, std::string_view b) {
    if (fits_icu_index(a) && fits_icu_index(b)) {
        // Ill-formed sequences order as U+FFFD; the raw bytes break the remaining ties so the
        // order stays total over arbitrary bytes.
        CodePoints wa(a);
        CodePoints wb(b);
        while (!wa.done() && !wb.done()) {
            UChar32 ca = wa.next();
            UChar32 cb = wb.next();
            ca = ca < 0 ? kReplacement : ca;
            cb = cb < 0 ? kReplacement : cb;
            if (ca != cb) {
                return ca < cb ? -1 : 1;
            }
        }
        if (wa.done() != wb.done()) {
            return wa.done() ? -1 : 1;
        }
    }
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

bool is_valid_utf8(std::string_view bytes) {
    if (!fits_icu_index(bytes)) {
        return false;
    }
    CodePoints walk(bytes);
    while (!walk.done()) {
        if (walk.next() < 0) {
            return false;
        }
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (!fits_icu_index(bytes) || is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    return encode(decode(bytes));
}

std::string trim(std::string_view utf8) {
    if (!fits_icu_index(utf8)) {
        return std::string(utf8);
    }
    // One forward pass: the text runs from the first to the end of the last code point that is not
    // white space. Ill-formed bytes are not white space, so they are kept as they are.
    std::size_t begin = utf8.size();
    std::size_t end = 0;
    CodePoints walk(utf8);
    while (!walk.done()) {
        const std::size_t start = walk.position();
        if (!is_white_space(walk.next())) {
            begin = std::min(begin, start);
            end = walk.position();
        }
    }
    return begin < end ? std::string(utf8.substr(begin, end - begin)) : std::string();
}

bool contains_case_insensitive(std::string_view haystack, std::string_view needle) {
    // Both sides are well-formed UTF-8 after the mapping, so a byte match is a code-point match.
    return to_lower(haystack).find(to_lower(needle)) != std::string::npos;
}

}  // namespace krv::text

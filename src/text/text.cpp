// The text helpers, written once over the character properties of unicode.h.
#include "text/text.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>

#include "text/unicode.h"

namespace krv::text {
namespace {

constexpr std::int32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Walks UTF-8 one code point at a time; an ill-formed sequence comes back negative and the walk still
// advances past it.
class CodePoints {
  public:
    explicit CodePoints(std::string_view s) : s_(s) {}
    bool done() const { return pos_ >= s_.size(); }
    std::size_t position() const { return pos_; }
    std::int32_t next() { return detail::next_code_point(s_, pos_); }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view utf8) {
    // Nearly every number a layout file holds is plain ASCII digits with an optional sign; those take
    // the standard conversion, which tells an overflow as the rule below does. Anything else walks the
    // full rule.
    {
        const bool signed_text = !utf8.empty() && (utf8.front() == '+' || utf8.front() == '-');
        const std::string_view digits = utf8.substr(signed_text ? 1 : 0);
        if (!digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // from_chars reads a minus sign but not a plus.
            const std::string_view number = utf8.front() == '+' ? digits : utf8;
            std::int64_t value = 0;
            const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
            if (result.ec == std::errc::result_out_of_range) return std::nullopt;
            return value;
        }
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
        const std::int32_t c = walk.next();
        if (c == '_') {
            // Only between two digits: not first, not doubled, not last (checked after the loop).
            if (!any_digit || after_underscore) {
                return std::nullopt;
            }
            after_underscore = true;
            continue;
        }
        const int digit = detail::decimal_digit_value(c);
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
    // Most names are ASCII, whose full lower-case mapping is A-Z to a-z alone; sorting a large list
    // lowers every name, so those skip the round trip through the character tables.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(utf8);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return detail::lower_case(to_valid_utf8(utf8));
}

int compare_code_points(std::string_view a, std::string_view b) {
    // UTF-8 keeps code-point order in its bytes, and an ASCII byte is never part of a longer sequence:
    // when the texts first differ at two ASCII bytes, or one ends where the other goes on with one, the
    // identical bytes before decode identically and the bytes decide. Only other differences need the
    // decoding walk below.
    const auto [at_a, at_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const bool a_ends = at_a == a.end();
    const bool b_ends = at_b == b.end();
    if (a_ends && b_ends) return 0;
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if ((a_ends || ascii(*at_a)) && (b_ends || ascii(*at_b))) {
        if (a_ends) return -1;
        if (b_ends) return 1;
        return static_cast<unsigned char>(*at_a) < static_cast<unsigned char>(*at_b) ? -1 : 1;
    }

    // Ill-formed sequences order as U+FFFD; the raw bytes break the remaining ties so the order stays
    // total over arbitrary bytes.
    CodePoints wa(a);
    CodePoints wb(b);
    while (!wa.done() && !wb.done()) {
        std::int32_t ca = wa.next();
        std::int32_t cb = wb.next();
        ca = ca < 0 ? kReplacement : ca;
        cb = cb < 0 ? kReplacement : cb;
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (wa.done() != wb.done()) {
        return wa.done() ? -1 : 1;
    }
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

bool is_valid_utf8(std::string_view bytes) {
    // A layout file checks two fields a row, nearly always plain ASCII.
    const auto first_high = std::find_if(bytes.begin(), bytes.end(),
                                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (first_high == bytes.end()) return true;
    // An ASCII byte is never part of a longer sequence, so the walk may start at the first other one.
    CodePoints walk(bytes.substr(static_cast<std::size_t>(first_high - bytes.begin())));
    while (!walk.done()) {
        if (walk.next() < 0) {
            return false;
        }
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    CodePoints walk(bytes);
    while (!walk.done()) {
        const std::size_t start = walk.position();
        if (walk.next() < 0) {
            out += kReplacementUtf8;
        } else {
            out += bytes.substr(start, walk.position() - start);
        }
    }
    return out;
}

std::string trim(std::string_view utf8) {
    // One forward pass: the text runs from the first to the end of the last code point that is not
    // white space. Ill-formed bytes are not white space, so they are kept as they are.
    std::size_t begin = utf8.size();
    std::size_t end = 0;
    CodePoints walk(utf8);
    while (!walk.done()) {
        const std::size_t start = walk.position();
        if (!detail::is_white_space(walk.next())) {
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

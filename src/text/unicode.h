// The character properties the text helpers need, one implementation per system (ICU, or Windows' own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace krv::text::detail {

// The code point that starts at `pos` in UTF-8 text, and `pos` moved past it. An ill-formed sequence
// comes back negative and is stepped over by its maximal subpart (the longest prefix that could have
// begun a well-formed sequence, at least one byte), so every caller replaces it alike.
std::int32_t next_code_point(std::string_view utf8, std::size_t& pos);

// 0 to 9 for a decimal digit (general category Nd) of any script, -1 for anything else.
int decimal_digit_value(std::int32_t c);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(std::int32_t c);

// The Unicode full lower-case mapping, without locale, of well-formed UTF-8.
std::string lower_case(std::string_view valid_utf8);

}  // namespace krv::text::detail

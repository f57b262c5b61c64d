// Unicode helpers over UTF-8 text: ICU, or on Windows the system's own national-language functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krv::text {

// The integer text rule: optional white space at both ends, an optional sign, then one or more
// decimal digits of any script (full-width included), with single underscores allowed between two
// digits. Anything else, or a value outside the int64 range, gives no value.
std::optional<std::int64_t> parse_integer(std::string_view utf8);

// The same rule, refused (no value) when the number does not fit an int.
std::optional<int> parse_int(std::string_view utf8);

// Unicode lower-case mapping (full case mapping, no locale). Invalid UTF-8 is mapped byte-safe:
// invalid sequences become U+FFFD.
std::string to_lower(std::string_view utf8);

// Code-point order: negative, zero or positive as a sorts before, equal to or after b.
// (For valid UTF-8, byte order is code-point order.)
int compare_code_points(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD; well-formed text comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// Text with Unicode white space removed from both ends.
std::string trim(std::string_view utf8);

// Whether `needle` occurs in `haystack` after the Unicode lower-case mapping of both.
bool contains_case_insensitive(std::string_view haystack, std::string_view needle);

}  // namespace krv::text

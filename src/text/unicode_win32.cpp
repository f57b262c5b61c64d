// The character properties of the text helpers over Windows' national-language functions: the one file
// outside src/platform that includes an OS header, because the cross compiler for Windows has no ICU.
#include <windows.h>

#include <array>
#include <string>
#include <system_error>

#include "platform/win32/utf16.h"
#include "text/unicode.h"

namespace krv::text::detail {
namespace {

using platform::win32::to_utf8;
using platform::win32::to_wide;

constexpr std::int32_t kFirstSupplementary = 0x10000;

// A code point as UTF-16: one unit, or a surrogate pair. Returns the number of units.
int to_utf16(std::int32_t c, std::array<wchar_t, 2>& units) {
    if (c < kFirstSupplementary) {
        units[0] = static_cast<wchar_t>(c);
        return 1;
    }
    const std::int32_t v = c - kFirstSupplementary;
    units[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    return 2;
}

// What the system's digit folding makes of one code point: its value when it folds to a single ASCII
// digit, else -1. The folding also takes superscripts, subscripts, circled numbers and the like, which
// are digits but not decimal digits; decimal_digit_value sorts those out.
int folded_digit(std::int32_t c) {
    std::array<wchar_t, 2> in{};
    const int n = to_utf16(c, in);
    std::array<wchar_t, 4> out{};
    const int got = FoldStringW(MAP_FOLDDIGITS, in.data(), n, out.data(), static_cast<int>(out.size()));
    if (got != 1 || out[0] < L'0' || out[0] > L'9') {
        return -1;
    }
    return out[0] - L'0';
}

WORD character_type(DWORD type, wchar_t unit) {
    WORD result = 0;
    if (!GetStringTypeW(type, &unit, 1, &result)) {
        return 0;
    }
    return result;
}

// Whether the compatibility form (NFKC) of the code point is still a single code point: true of the
// decimal digits outside the Basic Multilingual Plane, false of look-alikes such as DIGIT ZERO COMMA,
// whose compatibility form is a digit followed by punctuation.
bool stands_alone_under_nfkc(std::int32_t c) {
    std::array<wchar_t, 2> in{};
    const int n = to_utf16(c, in);
    std::array<wchar_t, 8> out{};
    const int got = NormalizeString(NormalizationKC, in.data(), n, out.data(), static_cast<int>(out.size()));
    if (got <= 0) {
        return false;
    }
    return got == 1 || (got == 2 && IS_HIGH_SURROGATE(out[0]) && IS_LOW_SURROGATE(out[1]));
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Cased and case-ignorable as the final-sigma rule needs them, from the system's character types: a
// letter with case, and what may stand between it and the sigma (combining marks, modifier letters, and
// the punctuation that may stand inside a word).
bool is_cased(wchar_t unit) {
    return (character_type(CT_CTYPE1, unit) & (C1_UPPER | C1_LOWER)) != 0;
}

bool is_case_ignorable(wchar_t unit) {
    switch (unit) {
        case L'\'':
        case L'.':
        case L':':
        case 0x00AD:  // soft hyphen
        case 0x00B7:  // middle dot
        case 0x2018:
        case 0x2019:
        case 0x2024:
        case 0xFE52:
        case 0xFE55:
        case 0xFF07:
        case 0xFF0E:
        case 0xFF1A:
            return true;
        default:
            return (character_type(CT_CTYPE3, unit) & (C3_NONSPACING | C3_DIACRITIC)) != 0;
    }
}

// Whether the capital sigma at `at` ends a word: a cased letter before it and none after it, looking past
// case-ignorable characters on both sides.
bool is_final_sigma(const std::wstring& text, std::size_t at) {
    bool cased_before = false;
    for (std::size_t i = at; i-- > 0;) {
        if (!is_case_ignorable(text[i])) {
            cased_before = is_cased(text[i]);
            break;
        }
    }
    if (!cased_before) {
        return false;
    }
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (!is_case_ignorable(text[i])) {
            return !is_cased(text[i]);
        }
    }
    return true;
}

}  // namespace

std::int32_t next_code_point(std::string_view utf8, std::size_t& pos) {
    // The well-formed sequences of the Unicode standard (table 3-7): the lead byte decides the length and
    // the range of the second byte; any further byte is a plain continuation.
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::int32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        ++pos;
        return -1;
    }
    std::size_t i = pos + 1;
    for (int k = 1; k < length; ++k, ++i) {
        const bool fits = i < utf8.size() && (k == 1 ? (static_cast<unsigned char>(utf8[i]) >= low &&
                                                        static_cast<unsigned char>(utf8[i]) <= high)
                                                     : is_continuation(static_cast<unsigned char>(utf8[i])));
        if (!fits) {
            // The bytes so far are the maximal subpart; the one that does not fit starts the next step.
            pos = i;
            return -1;
        }
        c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    }
    pos = i;
    return c;
}

int decimal_digit_value(std::int32_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c < 0x80 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return -1;
    }
    const int value = folded_digit(c);
    if (value < 0) {
        return -1;
    }
    // Unicode encodes every set of decimal digits as ten consecutive code points, zero to nine; the
    // digit-like characters that fold as well (superscripts, circled numbers) do not form such a run.
    const std::int32_t zero = c - value;
    for (int k = 0; k < 10; ++k) {
        if (k != value && folded_digit(zero + k) != k) {
            return -1;
        }
    }
    // Two runs of look-alikes remain: the subscripts, which the system does not call digits, and in the
    // supplementary planes DIGIT ZERO COMMA and its row, which decompose into more than a digit.
    if (c < kFirstSupplementary) {
        return (character_type(CT_CTYPE1, static_cast<wchar_t>(c)) & C1_DIGIT) != 0 ? value : -1;
    }
    return stands_alone_under_nfkc(c) ? value : -1;
}

bool is_white_space(std::int32_t c) {
    // Unicode has no white space outside the Basic Multilingual Plane.
    if (c < 0 || c >= kFirstSupplementary || (c >= 0xD800 && c <= 0xDFFF)) {
        return false;
    }
    return (character_type(CT_CTYPE1, static_cast<wchar_t>(c)) & C1_SPACE) != 0;
}

std::string lower_case(std::string_view valid_utf8) {
    const std::wstring wide = to_wide(valid_utf8);
    // The system maps one character to one; the two language-neutral mappings of Unicode that do not
    // (capital I with dot above becomes i and a combining dot; capital sigma at the end of a word becomes
    // final sigma) are made here, the rest by the system's linguistic casing.
    std::wstring prepared;
    prepared.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == 0x0130) {
            prepared += L"i\u0307";
        } else if (wide[i] == 0x03A3 && is_final_sigma(wide, i)) {
            prepared += static_cast<wchar_t>(0x03C2);
        } else {
            prepared += wide[i];
        }
    }
    if (prepared.empty()) {
        return {};
    }
    // The invariant locale: the mapping must not depend on the user's language (Turkish dotless i).
    const DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
    const int size = static_cast<int>(prepared.size());
    const int n =
        LCMapStringEx(LOCALE_NAME_INVARIANT, flags, prepared.data(), size, nullptr, 0, nullptr, nullptr, 0);
    if (n <= 0) {
        // Only arguments this code never passes make the call fail.
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "LCMapStringEx");
    }
    std::wstring lowered(static_cast<std::size_t>(n), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, flags, prepared.data(), size, lowered.data(), n, nullptr, nullptr,
                  0);
    return to_utf8(lowered);
}

}  // namespace krv::text::detail

// Decodes the 8 characters of one day-row field into a Cell value and its
// attribute: a fast path for the shapes nearly every field has, and the full
// grammar (white space, a number, or one of three texts) behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format_layout.h"
#include "year_table.h"

// What a field shows that the format does not expect.
enum FieldFinding : std::uint8_t {
    FIELD_AS_EXPECTED = 0,   // a number taken whole, one of the three texts, or blank
    FIELD_IGNORED_TEXT = 1,  // a value text with characters after its number
    FIELD_UNREADABLE = 2,    // no number, none of the three texts, and not blank
    FIELD_TOO_LARGE = 3,     // a number whose tenths do not fit a Cell value
    FIELD_ATTRIBUTE_DECIMAL = 4,  // a value text that ends in a point, whose decimal is the attribute:
                                  // the fields stand one column to the right
};

struct DecodedCell {
    std::int32_t value;
    unsigned char attribute;  // the 8th character, as it stands
    bool dashes;              // the value text was "   ----"
    FieldFinding finding;
    std::uint8_t number_end;  // for FIELD_IGNORED_TEXT: where in the field its number ends
};

// Any field, by the full grammar. decode_cell gives the same for every field;
// it only takes a shorter way for the common shapes.
DecodedCell decode_any_field(const unsigned char* field);

namespace field_detail {

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// White space whatever the locale: HT, LF, VT, FF, CR and blank.
inline bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Offsets 0 to 3 of a field whose offsets 4 to 6 read "d.d": blanks, then
// digits. Returns the tenths of the whole field, or -1 for another shape. Done
// on the four bytes at once, as the number of digits varies from field to
// field and would keep a branch guessing wrong.
inline std::int32_t short_number_tenths(const unsigned char* field) {
    std::uint32_t x = static_cast<std::uint32_t>(field[0]) | static_cast<std::uint32_t>(field[1]) << 8 |
                      static_cast<std::uint32_t>(field[2]) << 16 | static_cast<std::uint32_t>(field[3]) << 24;
    std::uint32_t t = x ^ 0x20202020u;  // a zero byte where x has a blank
    std::uint32_t blank = ~(((t & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | t | 0x7F7F7F7Fu);  // 0x80 per blank byte
    std::uint32_t blanks = (blank >> 7) * 0xFFu;                                      // 0xFF per blank byte
    if ((blanks & (blanks + 1)) != 0) return -1;  // a blank after a digit
    std::uint32_t y = x | (blanks & 0x10101010u);  // blanks now read as '0'
    if ((((y + 0x46464646u) | (y - 0x30303030u)) & 0x80808080u) != 0) return -1;  // not all digits
    y -= 0x30303030u;
    return static_cast<std::int32_t>((y & 0xFF) * 100000 + (y >> 8 & 0xFF) * 10000 + (y >> 16 & 0xFF) * 1000 +
                                     (y >> 24) * 100 + (field[4] - '0') * 10u + (field[6] - '0'));
}

// The shapes nearly every field has: eight blanks, or blanks, digits, a point
// and one decimal in the value text. The attribute cannot change such a value:
// a digit there is a second decimal, which is cut, and an exponent letter there
// has no digit after it. Returns false for any other shape.
inline bool decode_common_shape(const unsigned char* field, std::int32_t& value) {
    static constexpr unsigned char BLANKS[FIELD_WIDTH] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (std::memcmp(field, BLANKS, FIELD_WIDTH) == 0) {
        value = CELL_BLANK;
        return true;
    }
    if (field[5] == '.' && is_digit(field[4]) && is_digit(field[6])) {
        value = short_number_tenths(field);
        return value >= 0;
    }
    return false;
}

}  // namespace field_detail

// Decodes one field: the 8 characters at `field` (nothing beyond them is read).
inline DecodedCell decode_cell(const unsigned char* field) {
    if (std::int32_t value; field_detail::decode_common_shape(field, value))
        return {value, field[FIELD_WIDTH - 1], false, FIELD_AS_EXPECTED, 0};
    return decode_any_field(field);
}

// The full grammar of a day-row field: white space, a number as far as it goes,
// or one of the texts "   ----", "   ****" and "     . ".
#include "field_decoding.h"

#include <charconv>

namespace {

using field_detail::is_digit;
using field_detail::is_space;

// The number part of a field's value: tenths from the digits when the text has
// no exponent and at most one decimal (exact, and the same as the double
// route for such texts), else through the correctly rounded double.
std::int32_t number_to_tenths(const unsigned char* field, std::size_t begin, std::size_t end, bool negative,
                              bool simple, std::int64_t simple_tenths) {
    double value;
    if (simple) {
        // At most 9 digits: the tenths fit, and -0 and -0.0 are zero.
        if (!negative || simple_tenths == 0) return static_cast<std::int32_t>(simple_tenths);
        value = -static_cast<double>(simple_tenths);
    } else {
        char text[FIELD_WIDTH + 1] = {};
        std::size_t n = 0;
        for (std::size_t i = begin; i < end; ++i)  // from_chars takes no plus sign
            if (field[i] != '+') text[n++] = static_cast<char>(field[i]);
        double parsed = 0.0;
        auto result = std::from_chars(text, text + n, parsed, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range) {
            // Too small rounds to zero; too large cannot be a Cell value.
            bool tiny = false;
            for (std::size_t i = 0; i + 1 < n; ++i)
                if ((text[i] == 'e' || text[i] == 'E') && text[i + 1] == '-') tiny = true;
            if (!tiny) return CELL_UNREADABLE;
            parsed = 0.0;
        } else if (result.ec != std::errc()) {
            return CELL_UNREADABLE;  // cannot happen: the text was scanned
        }
        value = parsed * 10.0;
        if (!(value > -2147483649.0 && value < 2147483648.0)) return CELL_UNREADABLE;
        if (!(parsed < 0.0)) return static_cast<std::int32_t>(value);
    }
    // A negative number is never a valid value, and its tenths must not be
    // mistaken for the blank code or for zero: keep them only below the codes.
    std::int32_t tenths = static_cast<std::int32_t>(value);
    return tenths < CELL_UNREADABLE ? tenths : CELL_UNREADABLE;
}

// What a field whose number ends at `number_end` (0: none) shows.
FieldFinding finding_of(const unsigned char* field, std::int32_t value, std::size_t number_end) {
    if (number_end == 0) return value == CELL_UNREADABLE ? FIELD_UNREADABLE : FIELD_AS_EXPECTED;
    if (value == CELL_UNREADABLE) {
        // A negative number is invalid by rule and says so itself; a positive
        // one that gives the code cannot be held.
        std::size_t i = 0;
        while (is_space(field[i])) ++i;
        if (field[i] != '-') return FIELD_TOO_LARGE;
    }
    for (std::size_t i = number_end; i < VALUE_TEXT_WIDTH; ++i)
        if (!is_space(field[i])) return FIELD_IGNORED_TEXT;
    if (number_end == FIELD_WIDTH && field[VALUE_TEXT_WIDTH - 1] == '.' && is_digit(field[FIELD_WIDTH - 1]))
        return FIELD_ATTRIBUTE_DECIMAL;
    return FIELD_AS_EXPECTED;
}

DecodedCell found(const unsigned char* field, std::int32_t value, bool dashes, std::size_t number_end) {
    return {value, field[FIELD_WIDTH - 1], dashes, finding_of(field, value, number_end),
            static_cast<std::uint8_t>(number_end)};
}

}  // namespace

DecodedCell decode_any_field(const unsigned char* field) {
    // A NUL ends the field early; it is neither white space nor part of a
    // number, so every scan below stops at it.
    std::size_t i = 0;
    while (i < FIELD_WIDTH && is_space(field[i])) ++i;
    if (i == FIELD_WIDTH || field[i] == '\0')
        return found(field, std::memcmp(field, "       ", VALUE_TEXT_WIDTH) == 0 ? CELL_BLANK : CELL_UNREADABLE, false,
                     0);

    std::size_t begin = i;
    bool negative = false;
    if (field[i] == '+' || field[i] == '-') negative = field[i++] == '-';
    std::int64_t tenths = 0;
    std::size_t digits = 0;
    for (; i < FIELD_WIDTH && is_digit(field[i]); ++i, ++digits) tenths = tenths * 10 + (field[i] - '0');
    tenths *= 10;
    std::size_t decimals = 0;
    if (i < FIELD_WIDTH && field[i] == '.') {
        for (++i; i < FIELD_WIDTH && is_digit(field[i]); ++i, ++decimals)
            if (decimals == 0) tenths += field[i] - '0';
    }
    if (digits + decimals > 0) {
        bool exponent = false;
        if (i < FIELD_WIDTH && (field[i] == 'e' || field[i] == 'E')) {
            std::size_t k = i + 1;
            if (k < FIELD_WIDTH && (field[k] == '+' || field[k] == '-')) ++k;
            if (k < FIELD_WIDTH && is_digit(field[k])) {
                while (k < FIELD_WIDTH && is_digit(field[k])) ++k;
                exponent = true;
                i = k;
            }
        }
        return found(field, number_to_tenths(field, begin, i, negative, !exponent && decimals <= 1, tenths), false,
                     i);
    }

    // No number: the value text may be one of the three special texts.
    if (std::memcmp(field, "   ----", VALUE_TEXT_WIDTH) == 0) return found(field, CELL_DASHES, true, 0);
    if (std::memcmp(field, "   ****", VALUE_TEXT_WIDTH) == 0) return found(field, CELL_STARS, false, 0);
    if (std::memcmp(field, "     . ", VALUE_TEXT_WIDTH) == 0) return found(field, 0, false, 0);
    return found(field, CELL_UNREADABLE, false, 0);
}

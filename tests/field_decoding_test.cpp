// Tests of the field decoder that converts: the field grammar, the findings,
// the digit arithmetic, and its fast path against the full grammar.
#include "field_decoding.h"
#include "row_decoding.h"
#include "vector_kernels.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TEST(DecodeCell, FollowsTheFieldGrammar) {
    struct Case {
        std::string field;  // 8 characters
        std::int32_t value;
        bool dashes;
    };
    const Case cases[] = {
        {"   12.3 ", 123, false},
        {"   12.35", 123, false},  // the attribute continues the number
        {"    0.0 ", 0, false},
        {"    1.25", 12, false},   // cut, not rounded
        {"    1.29", 12, false},
        {"  +12.3 ", 123, false},
        {"\t\v\f\r1.3 ", 13, false},
        {"    .5  ", 5, false},
        {"    5.  ", 50, false},
        {"   1.5e1", 150, false},
        {"    1e2 ", 1000, false},
        {"  1.e1  ", 100, false},
        {"  1e+1  ", 100, false},
        {"     1ex", 10, false},   // an exponent letter without digits changes nothing
        {"   1e-x ", 10, false},
        {"    1,5 ", 10, false},   // a comma ends the number
        {"  0x1A  ", 0, false},    // no hexadecimal
        {"12345678", 123456780, false},
        {"  1 2.3 ", 10, false},   // a blank ends the number
        {" 1  2.3 ", 10, false},
        {"0000.0  ", 0, false},
        {"9999.9  ", 99999, false},
        {"   1.2.3", 12, false},
        {"   -1.2 ", -12, false},
        {"  \t12.3 ", 123, false},
        {"  2.1e8 ", 2100000000, false},
        {"  3e8   ", CELL_UNREADABLE, false},   // tenths past 32 bits
        {"  1e999 ", CELL_UNREADABLE, false},
        {" 1e-999 ", 0, false},                 // rounds to zero
        {"0.000001", 0, false},
        {"        ", CELL_BLANK, false},
        {"       \t", CELL_BLANK, false},
        {"       x", CELL_UNREADABLE, false},  // seven blanks, then an attribute
        {"\t       ", CELL_UNREADABLE, false},  // white space, but not seven blanks
        {"   ---- ", CELL_DASHES, true},
        {"   ----x", CELL_DASHES, true},
        {"   **** ", CELL_STARS, false},
        {"     .  ", 0, false},
        {"     . x", 0, false},
        {"   ---  ", CELL_UNREADABLE, false},
        {"    --- ", CELL_UNREADABLE, false},
        {"   -    ", CELL_UNREADABLE, false},
        {"   +    ", CELL_UNREADABLE, false},
        {"      . ", CELL_UNREADABLE, false},
        {"     inf", CELL_UNREADABLE, false},
        {"     nan", CELL_UNREADABLE, false},
        {"   abc  ", CELL_UNREADABLE, false},
        // A negative number is always invalid, and never blank or zero.
        {"  -1.0  ", -10, false},
        {"  -12.3 ", -123, false},
        {"  -0.5  ", -5, false},
        {"  -0.3  ", CELL_UNREADABLE, false},
        {"  -0.1  ", CELL_UNREADABLE, false},
        {" -0.05  ", CELL_UNREADABLE, false},
        {" -1e-5  ", CELL_UNREADABLE, false},
        {" -3e8   ", CELL_UNREADABLE, false},
        {"  -0.0  ", 0, false},  // zero is not negative
        {"    -0  ", 0, false},
        // A NUL ends the field early.
        {"  12\0.5 "s, 120, false},
        {"   \0    "s, CELL_UNREADABLE, false},
        {"       \0"s, CELL_BLANK, false},
        {"\0       "s, CELL_UNREADABLE, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.field.size(), 8u) << c.field;
        DecodedCell cell = decode_cell(bytes(c.field));
        EXPECT_EQ(cell.value, c.value) << testing::PrintToString(c.field);
        EXPECT_EQ(cell.dashes, c.dashes) << testing::PrintToString(c.field);
        EXPECT_EQ(cell.attribute, static_cast<unsigned char>(c.field[7])) << testing::PrintToString(c.field);
    }
}

// Texts with at most one decimal are turned into tenths from their digits; the
// result must be the one the correctly rounded double times 10.0 gives.
TEST(DecodeCell, DigitTenthsAgreeWithDoubleArithmetic) {
    auto check = [](std::int64_t tenths) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "%lld.%lld", static_cast<long long>(tenths / 10),
                              static_cast<long long>(tenths % 10));
        if (n > 8) return;
        std::string field = std::string(8 - n, ' ') + text;
        std::int32_t value = decode_cell(bytes(field)).value;
        double parsed = 0;
        std::from_chars(text, text + n, parsed);
        ASSERT_EQ(value, static_cast<std::int32_t>(parsed * 10.0)) << text;
        ASSERT_EQ(value, tenths) << text;
    };
    for (std::int64_t t = 0; t < 2000000; ++t) check(t);
    std::mt19937 random(11);
    for (int i = 0; i < 2000000; ++i) check(random() % 1000000);
    for (std::int64_t t = 9999999 - 100000; t <= 9999999; ++t) check(t);
}

TEST(FieldFinding, TellsTheShapesTheFormatDoesNotExpect) {
    struct Case {
        const char* field;  // 8 characters
        FieldFinding finding;
        std::size_t number_end;
    };
    const Case cases[] = {
        {"   12.3 ", FIELD_AS_EXPECTED, 0},      {"        ", FIELD_AS_EXPECTED, 0},  {"   ----k", FIELD_AS_EXPECTED, 0}, {"   ****x", FIELD_AS_EXPECTED, 0},
        {"     .  ", FIELD_AS_EXPECTED, 0},      {"   12.35", FIELD_AS_EXPECTED, 0},  // the attribute taken as a second decimal
        {"12.3    ", FIELD_AS_EXPECTED, 0},      {"   -1.0 ", FIELD_AS_EXPECTED, 0},  // a negative number is invalid by rule
        {"     12e", FIELD_AS_EXPECTED, 0},  // an attribute is not part of the value text
        {"   1e   ", FIELD_IGNORED_TEXT, 4},  // an exponent letter without digits is ignored
        {"  12,5  ", FIELD_IGNORED_TEXT, 4},        {"  0x1A  ", FIELD_IGNORED_TEXT, 3},
        {"  12 .3 ", FIELD_IGNORED_TEXT, 4},        {"   12\0ab", FIELD_IGNORED_TEXT, 5},
        {"  -1,5  ", FIELD_IGNORED_TEXT, 4},
        {"   xyz  ", FIELD_UNREADABLE, 0},          {"       k", FIELD_UNREADABLE, 0},
        {"  \t     ", FIELD_UNREADABLE, 0},         {"   ??? e", FIELD_UNREADABLE, 0},
        {"  1e300 ", FIELD_TOO_LARGE, 7},           {" 9e9    ", FIELD_TOO_LARGE, 4},
    };
    for (const Case& c : cases) {
        DecodedCell cell = decode_cell(reinterpret_cast<const unsigned char*>(c.field));
        EXPECT_EQ(cell.finding, c.finding) << c.field;
        if (c.finding == FIELD_IGNORED_TEXT) {
            EXPECT_EQ(cell.number_end, c.number_end) << c.field;
        }
    }
}

// The field grammar written again from the format's description, with the C
// library's strtod for the number: a reference that shares no code with the
// decoder. Gives the Cell value, and whether the field was the dashes text.
std::int32_t reference_value(const unsigned char* field, bool& dashes) {
    dashes = false;
    auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    std::size_t n = 0;
    while (n < FIELD_WIDTH && field[n] != '\0') ++n;  // a NUL ends the field
    std::size_t i = 0;
    while (i < n && space(field[i])) ++i;
    if (i == n) return std::memcmp(field, "       ", 7) == 0 ? CELL_BLANK : CELL_UNREADABLE;
    const std::size_t start = i;
    if (field[i] == '+' || field[i] == '-') ++i;
    std::size_t digits = 0;
    for (; i < n && digit(field[i]); ++i) ++digits;
    if (i < n && field[i] == '.')
        for (++i; i < n && digit(field[i]); ++i) ++digits;
    if (digits == 0) {
        if (std::memcmp(field, "   ----", 7) == 0) {
            dashes = true;
            return CELL_DASHES;
        }
        if (std::memcmp(field, "   ****", 7) == 0) return CELL_STARS;
        if (std::memcmp(field, "     . ", 7) == 0) return 0;
        return CELL_UNREADABLE;
    }
    if (i < n && (field[i] == 'e' || field[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < n && (field[k] == '+' || field[k] == '-')) ++k;
        if (k < n && digit(field[k])) {
            while (k < n && digit(field[k])) ++k;
            i = k;
        }
    }
    const std::string text(reinterpret_cast<const char*>(field) + start, i - start);
    const double number = std::strtod(text.c_str(), nullptr);
    const double tenths = number * 10.0;
    if (!(tenths > -2147483649.0 && tenths < 2147483648.0)) return CELL_UNREADABLE;  // cannot be held
    const auto value = static_cast<std::int32_t>(tenths);
    // A negative number is invalid, never the blank code or zero.
    if (number < 0.0) return value < CELL_UNREADABLE ? value : CELL_UNREADABLE;
    return value;
}

TEST(ReferenceValue, ReadsTheGrammarsCases) {
    const std::pair<std::string, std::int32_t> cases[] = {
        {"   12.35", 123}, {"  0x1A  ", 0}, {"     1ex", 10}, {"  1e999 ", CELL_UNREADABLE}, {"  -0.3  ", CELL_UNREADABLE},
        {"  -0.0  ", 0}, {"       x", CELL_UNREADABLE}, {"       \0"s, CELL_BLANK}, {"   ----k", CELL_DASHES},
        {"     inf", CELL_UNREADABLE}, {"  12\0.5 "s, 120}, {"   -12.5", -125}};
    for (const auto& [field, value] : cases) {
        bool dashes = false;
        EXPECT_EQ(reference_value(bytes(field), dashes), value) << testing::PrintToString(field);
    }
}

// The decoder, fast path and full grammar alike, against the reference.
void expect_as_reference(const unsigned char* field) {
    bool dashes = false;
    std::int32_t expected = reference_value(field, dashes);
    DecodedCell cell = decode_cell(field);
    if (cell.value != expected || cell.dashes != dashes || cell.attribute != field[FIELD_WIDTH - 1])
        ADD_FAILURE() << testing::PrintToString(std::string(reinterpret_cast<const char*>(field), 8)) << ": "
                      << cell.value << " against the reference's " << expected;
}

void expect_same_as_full_grammar(const unsigned char* field) {
    DecodedCell fast = decode_cell(field);
    DecodedCell full = decode_any_field(field);
    bool same = fast.value == full.value && fast.attribute == full.attribute && fast.dashes == full.dashes &&
                fast.finding == full.finding &&
                (fast.finding != FIELD_IGNORED_TEXT || fast.number_end == full.number_end);
    if (!same) {
        ADD_FAILURE() << testing::PrintToString(std::string(reinterpret_cast<const char*>(field), 8)) << ": "
                      << fast.value << " against " << full.value;
    }
}

// Every value text of the fast path's shapes: blanks, then digits, in the first
// four characters, then a digit, a point and a digit.
template <typename Visit>
void each_common_value_text(Visit visit) {
    unsigned char field[FIELD_WIDTH];
    field[5] = '.';
    for (int blanks = 0; blanks <= 4; ++blanks) {
        int combinations = 1;
        for (int i = blanks; i < 4; ++i) combinations *= 10;
        for (int digits = 0; digits < combinations; ++digits) {
            for (int i = 0, d = digits; i < 4; ++i) {
                int position = 3 - i;
                if (position < blanks) {
                    field[position] = ' ';
                } else {
                    field[position] = static_cast<unsigned char>('0' + d % 10);
                    d /= 10;
                }
            }
            for (int whole = 0; whole < 10; ++whole)
                for (int decimal = 0; decimal < 10; ++decimal) {
                    field[4] = static_cast<unsigned char>('0' + whole);
                    field[6] = static_cast<unsigned char>('0' + decimal);
                    visit(field);
                }
        }
    }
}

// The fast path must give what the full grammar gives, for every field shape
// it takes and for every field one byte away from one.
TEST(DecodeCell, FastPathAgreesWithTheFullGrammar) {
    const unsigned char attributes[] = {' ', '0', '9', 'e', 'E', '.', '+', '-', 'k', '\0', '\t', '\n', 0xFF};
    std::size_t texts = 0;
    each_common_value_text([&](unsigned char* field) {
        // Every attribute byte on one text in 61, a few telling ones on all.
        if (texts++ % 61 == 0) {
            for (int a = 0; a < 256; ++a) {
                field[7] = static_cast<unsigned char>(a);
                expect_same_as_full_grammar(field);
            }
        } else {
            for (unsigned char a : attributes) {
                field[7] = a;
                expect_same_as_full_grammar(field);
            }
        }
    });
    EXPECT_EQ(texts, 1111100u);

    // One byte changed, at every position, to every value, on a sample of the
    // shapes (all of the short ones) and on eight blanks.
    std::vector<std::string> samples{"        ", "       x", "    0.0 ", "   12.3 ", "9999.9 k", " 123.45 "};
    std::mt19937 random(5);
    texts = 0;
    each_common_value_text([&](unsigned char* field) {
        if (texts++ % 997 == 0 || field[2] == ' ') {
            field[7] = static_cast<unsigned char>(random() % 3 == 0 ? ' ' : 'a' + random() % 26);
            samples.emplace_back(reinterpret_cast<const char*>(field), FIELD_WIDTH);
        }
    });
    for (const std::string& sample : samples)
        for (std::size_t position = 0; position < FIELD_WIDTH; ++position)
            for (int b = 0; b < 256; ++b) {
                std::string field = sample;
                field[position] = static_cast<char>(b);
                expect_same_as_full_grammar(bytes(field));
                expect_as_reference(bytes(field));
            }
}

// Every way of decoding a row that this CPU can take, with its name.
struct NamedRowDecoder {
    const char* name;
    RowDecoder decode;
};

std::vector<NamedRowDecoder> row_decoders() {
    std::vector<NamedRowDecoder> all{{"chosen for this CPU", row_decoder_for_this_cpu()}};
    for (const VectorKernels& set : kernels_this_cpu_runs()) all.push_back({set.name, set.decode_row});
    return all;
}

// A row of twelve fields: each field the row decoder takes must give what the
// full grammar gives, and it must take exactly the fields of the per-field
// fast path's shapes, so that every CPU takes the same way for each field.
void expect_row_as_full_grammar(const unsigned char* row, const std::vector<NamedRowDecoder>& decoders) {
    for (const NamedRowDecoder& d : decoders) {
        std::int32_t values[MONTHS];
        unsigned char attributes[MONTHS];
        std::uint32_t other = d.decode(row, values, attributes);
        for (int m = 0; m < MONTHS; ++m) {
            const unsigned char* field = row + FIELD_WIDTH * static_cast<std::size_t>(m);
            std::int32_t common = 0;
            bool taken = (other >> m & 1u) == 0;
            bool same = taken == field_detail::decode_common_shape(field, common);
            if (same && taken) {
                DecodedCell full = decode_any_field(field);
                same = values[m] == full.value && attributes[m] == full.attribute &&
                       full.finding == FIELD_AS_EXPECTED && !full.dashes;
            }
            if (!same) {
                ADD_FAILURE() << d.name << ", month " << m + 1 << ": "
                              << testing::PrintToString(std::string(reinterpret_cast<const char*>(field), 8))
                              << (taken ? " taken, giving " + std::to_string(values[m]) : std::string(" left"));
                return;
            }
        }
    }
}

// The row decoder, over every value text of the common shapes (with telling
// attributes), at every place in a row, and every field one byte away from a
// sample of them; and rows of everything else the format holds.
TEST(DecodeCommonRow, AgreesWithTheFullGrammarOnEveryCpuWay) {
    const std::vector<NamedRowDecoder> decoders = row_decoders();
    const unsigned char attributes[] = {' ', '0', '9', 'e', 'E', '.', '+', '-', 'k', '\0', '\t', '\n', 0xFF};
    unsigned char row[FIELDS_IN_ROW];
    std::size_t n = 0;
    each_common_value_text([&](unsigned char* field) {
        field[7] = attributes[n % sizeof attributes];
        std::memcpy(row + FIELD_WIDTH * (n % MONTHS), field, FIELD_WIDTH);
        if (++n % MONTHS == 0) expect_row_as_full_grammar(row, decoders);
    });

    std::mt19937 random(3);
    std::vector<std::string> samples{"        ", "       x", "    0.0 ", "   12.3 ", "9999.9 k", " 123.45 ",
                                     "   ----k", "   **** ", "     . ", "  12,5  ", "   -1.0 ", "  1e300 "};
    std::size_t texts = 0;
    each_common_value_text([&](unsigned char* field) {
        if (texts++ % 4999 == 0) samples.emplace_back(reinterpret_cast<const char*>(field), FIELD_WIDTH);
    });
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t position = 0; position < FIELD_WIDTH; ++position)
            for (int b = 0; b < 256; ++b) {
                // The changed field at a place of its own in a row of random samples.
                for (int m = 0; m < MONTHS; ++m) {
                    const std::string& other = samples[random() % samples.size()];
                    std::memcpy(row + FIELD_WIDTH * static_cast<std::size_t>(m), other.data(), FIELD_WIDTH);
                }
                std::size_t place = FIELD_WIDTH * ((i + position + static_cast<std::size_t>(b)) % MONTHS);
                std::memcpy(row + place, samples[i].data(), FIELD_WIDTH);
                row[place + position] = static_cast<unsigned char>(b);
                expect_row_as_full_grammar(row, decoders);
            }
}

}  // namespace

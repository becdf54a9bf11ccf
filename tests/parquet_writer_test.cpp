// The Parquet writer's encodings against bytes worked out by hand from the
// format's rules: Thrift's compact protocol, plain values, the run-length /
// bit-packed hybrid, the pages of a column chunk, and the table's dates.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "parquet_encoding.h"
#include "parquet_table.h"
#include "parquet_writer.h"
#include "thrift_compact.h"

namespace {

// Takes int values so that a list can mix numbers above 0x7F with character literals; a braced
// list of char would reject 0xFF as narrowing where char is signed.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// Byte strings are compared through this so that a mismatch prints as readable pairs, such as "f8
// 3f". The loop variable must be unsigned: a signed byte from 0x80 up would shift to a negative
// index into digits.
std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        if (!h.empty()) h += ' ';
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

TEST(ThriftCompact, VarintsAndZigzag) {
    // A varint holds seven bits a byte, lowest first, with the top bit set while more follow. 300
    // is 2 * 128 + 44, so 44 | 0x80 = 0xAC, then 0x02. The full 64 bits take ten bytes: nine hold
    // 63 bits and the last holds one.
    const struct {
        std::uint64_t value;
        std::string encoded;
    } varints[] = {
        {0, bytes({0x00})},
        {1, bytes({0x01})},
        {127, bytes({0x7F})},
        {128, bytes({0x80, 0x01})},
        {300, bytes({0xAC, 0x02})},
        {16384, bytes({0x80, 0x80, 0x01})},
        {0xFFFFFFFFull, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
        {~0ull, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
    };
    for (const auto& c : varints) {
        std::string out;
        thrift_varint(out, c.value);
        EXPECT_EQ(hex(out), hex(c.encoded)) << c.value;
    }
    // Zigzag sends n to 2n from zero up and to -2n - 1 below zero, so small magnitudes of either
    // sign stay short as varints. The two int64 limits land on the two largest unsigned values,
    // with nothing lost.
    const struct {
        std::int64_t value;
        std::uint64_t zigzag;
    } zigzags[] = {{0, 0},
                   {-1, 1},
                   {1, 2},
                   {-2, 3},
                   {2, 4},
                   {2147483647, 4294967294ull},
                   {-2147483648LL, 4294967295ull},
                   {std::numeric_limits<std::int64_t>::max(), ~0ull - 1},
                   {std::numeric_limits<std::int64_t>::min(), ~0ull}};
    for (const auto& c : zigzags) EXPECT_EQ(thrift_zigzag(c.value), c.zigzag) << c.value;
}

// Writes a struct with `body` and returns its bytes.
template <typename Body>
std::string message(Body body) {
    std::string out;
    ThriftWriter w;
    // The writer is bound to out here, before the body writes any field. Beginning the message
    // adds no bytes, while ending the struct adds the stop byte 0x00 that closes each expected
    // string below.
    thrift_start(w, out);
    thrift_message_begin(w);
    body(w);
    thrift_struct_end(w);
    return out;
}

TEST(ThriftCompact, FieldsByTheDifferenceOfTheirIds) {
    // A short field header holds the id's difference in its high four bits and the type in the low
    // four: 0x15 is 1 and i32, 0x36 is 3 and i64. A difference of 16 does not fit there, so 0x05
    // stands alone and the id follows as zigzag 0x20.
    const struct {
        const char* what;
        std::string got, expected;
    } cases[] = {
        {"i32 field 1 = 5: one byte of delta and type, then zigzag 10",
         message([](ThriftWriter& w) { thrift_i32(w, 1, 5); }), bytes({0x15, 0x0A, 0x00})},
        {"i64 field 3 = -1", message([](ThriftWriter& w) { thrift_i64(w, 3, -1); }), bytes({0x36, 0x01, 0x00})},
        {"field 16 after 0: the long form, type then zigzag id 32",
         message([](ThriftWriter& w) { thrift_i32(w, 16, 0); }), bytes({0x05, 0x20, 0x00, 0x00})},
        {"field 1 after field 3: the long form (the ids go back)",
         message([](ThriftWriter& w) {
             // The second id differs from the first by -2, which the short header cannot express.
             // After 0x05 come two bytes 0x02: zigzag of id 1, then zigzag of value 1.
             thrift_i32(w, 3, 1);
             thrift_i32(w, 1, 1);
         }),
         bytes({0x35, 0x02, 0x05, 0x02, 0x02, 0x00})},
        {"bools: the type is the value", message([](ThriftWriter& w) {
             thrift_bool(w, 1, true);
             thrift_bool(w, 2, false);
         }),
         bytes({0x11, 0x12, 0x00})},
        {"binary field 4 \"ab\"", message([](ThriftWriter& w) { thrift_binary(w, 4, "ab"); }),
         bytes({0x48, 0x02, 'a', 'b', 0x00})},
        {"a struct in a struct keeps its own last id", message([](ThriftWriter& w) {
             // The inner field 1 gets the short header 0x15, so ids count from 0 again inside the
             // nested struct. After its stop byte the outer count resumes at 1, and field 2 is
             // again a difference of 1.
             thrift_struct_begin(w, 1);
             thrift_i32(w, 1, 1);
             thrift_struct_end(w);
             thrift_i32(w, 2, 2);
         }),
         bytes({0x1C, 0x15, 0x02, 0x00, 0x15, 0x04, 0x00})},
        {"a list of 3 i32", message([](ThriftWriter& w) {
             // The list header has the size above the element type, 0x35 for 3 elements of type 5.
             // The elements follow as bare zigzag values: 0, 6 and 16.
             thrift_list(w, 2, THRIFT_I32, 3);
             for (int v : {0, 3, 8}) thrift_list_i32(w, v);
         }),
         bytes({0x29, 0x35, 0x00, 0x06, 0x10, 0x00})},
        {"a list of 15 bytes strings: the size after the header", message([](ThriftWriter& w) {
             // Sizes up to 14 fit in the header's high bits. The value 15 there announces a
             // separate varint size, so 15 is the smallest size that shows the long form: 0xF8,
             // then 0x0F. An empty string is then one zero length byte.
             thrift_list(w, 1, THRIFT_BINARY, 15);
             for (int i = 0; i < 15; ++i) thrift_list_binary(w, "");
         }),
         bytes({0x19, 0xF8, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00})},
        {"a list of structs: elements without field headers", message([](ThriftWriter& w) {
             thrift_list(w, 1, THRIFT_STRUCT, 2);
             // Id 0 marks a list element, for which no field header is written. The empty first
             // element is therefore just its stop byte 0x00, and the second is 0x15 0x02 0x00.
             thrift_struct_begin(w, 0);
             thrift_struct_end(w);
             thrift_struct_begin(w, 0);
             thrift_i32(w, 1, 1);
             thrift_struct_end(w);
         }),
         bytes({0x19, 0x2C, 0x00, 0x15, 0x02, 0x00, 0x00})},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.got), hex(c.expected)) << c.what;
}

TEST(PlainValues, LittleEndianWhateverTheHost) {
    // The four calls append to one buffer, so the test also shows that none of them pads or
    // aligns. 1.5 is 0x3FF8000000000000, which ends in F8 3F when its low byte comes first; the
    // byte array starts with its length in four bytes.
    std::string out;
    put_le32(out, 0x01020304u);
    put_le64(out, 0x0102030405060708ull);
    put_plain_double(out, 1.5);
    put_plain_bytes(out, "ab", 2);
    EXPECT_EQ(hex(out), hex(bytes({0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0, 0, 0,
                                   0, 0, 0, 0xF8, 0x3F, 0x02, 0, 0, 0, 'a', 'b'})));
    // The width is the number of bits the largest value needs. Zero needs none, which is why the
    // hybrid below has to cope with width 0.
    EXPECT_EQ(bit_width(0), 0);
    EXPECT_EQ(bit_width(1), 1);
    EXPECT_EQ(bit_width(7), 3);
    EXPECT_EQ(bit_width(8), 4);
    EXPECT_EQ(bit_width(0xFFFFFFFFu), 32);
}

std::string hybrid(const std::vector<std::uint32_t>& values, int width) {
    std::string out;
    put_hybrid(out, values.data(), values.size(), width);
    return out;
}

TEST(Hybrid, RunsAndBitPackedGroupsByHand) {
    std::vector<std::uint32_t> ten_ones(10, 1), five_zeros(5, 0), eight_fives(8, 5);
    std::vector<std::uint32_t> fives_then_two = eight_fives;
    fives_then_two.push_back(1);
    fives_then_two.push_back(2);
    std::vector<std::uint32_t> two_then_run = {1, 2};
    // 22 values in all. The packed group must hold eight, so it takes 1, 2 and the first six
    // threes (0xF9, 0xFF); the 14 threes left make a run with header 14 << 1 = 0x1C.
    for (int i = 0; i < 20; ++i) two_then_run.push_back(3);
    // The header's low bit tells the two forms apart: count << 1 for a run, groups of eight << 1 |
    // 1 for packed values. One group is thus 0x03. Packing fills from the low bit: 1, 2, 3 in 2
    // bits give 1 + 8 + 48 = 0x39.
    const struct {
        const char* what;
        std::string got, expected;
    } cases[] = {
        {"a run of 10 ones, width 1: header 10 << 1, the value in one byte", hybrid(ten_ones, 1), bytes({0x14, 0x01})},
        {"width 0: a run has no value bytes", hybrid(five_zeros, 0), bytes({0x0A})},
        {"a short run to the end is a run", hybrid({4, 4, 4}, 3), bytes({0x06, 0x04})},
        {"0 to 7 in 3 bits: one group, least significant bit first", hybrid({0, 1, 2, 3, 4, 5, 6, 7}, 3),
         bytes({0x03, 0x88, 0xC6, 0xFA})},
        {"1, 2, 3 in 2 bits: the group padded with zeros", hybrid({1, 2, 3}, 2), bytes({0x03, 0x39, 0x00})},
        {"a run of 8, then a packed group", hybrid(fives_then_two, 3),
         bytes({0x10, 0x05, 0x03, 0x11, 0x00, 0x00})},
        {"a packed group, then the run that starts at its end", hybrid(two_then_run, 2),
         bytes({0x03, 0xF9, 0xFF, 0x1C, 0x03})},
        {"width 9: a run's value in two bytes", hybrid(std::vector<std::uint32_t>(8, 0x1FF), 9),
         bytes({0x10, 0xFF, 0x01})},
        {"width 20: a run's value in three bytes", hybrid(std::vector<std::uint32_t>(9, 0xABCDE), 20),
         bytes({0x12, 0xDE, 0xBC, 0x0A})},
        {"width 16, two values packed", hybrid({0x1234, 0xABCD}, 16),
         bytes({0x03, 0x34, 0x12, 0xCD, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.got), hex(c.expected)) << c.what;
}

// Reads the hybrid back by the format's rules, as a reader would.
std::vector<std::uint32_t> unhybrid(const std::string& in, std::size_t count, int width) {
    std::vector<std::uint32_t> out;
    std::size_t at = 0;
    // Nothing in the bytes says how many values there are, because a packed group may end in
    // padding; the caller's count ends the loop. Reading past the end throws from in.at, so a
    // truncated encoding fails the test.
    while (out.size() < count) {
        std::uint64_t header = 0;
        int shift = 0;
        for (;;) {
            const auto b = static_cast<unsigned char>(in.at(at++));
            header |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80)) break;
        }
        if (header & 1) {
            const std::size_t values = (header >> 1) * 8;
            std::uint64_t bits = 0;
            int held = 0;
            for (std::size_t i = 0; i < values; ++i) {
                // Bytes are taken in only while fewer than width bits are held, so at most width +
                // 7 bits are pending and the 64-bit buffer cannot overflow at these widths.
                while (held < width) {
                    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(in.at(at++))) << held;
                    held += 8;
                }
                const std::uint32_t v = width == 0 ? 0 : static_cast<std::uint32_t>(bits & ((1ull << width) - 1));
                bits >>= width;
                held -= width;
                // Padding values are still decoded but dropped, so that the position moves past
                // the whole group.
                if (out.size() < count) out.push_back(v);
            }
        } else {
            // A run's value takes whole bytes, low byte first: width 9 rounds up to (9 + 7) / 8 =
            // 2.
            std::uint32_t v = 0;
            for (int i = 0; i < (width + 7) / 8; ++i)
                v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in.at(at++))) << (8 * i);
            // The run is not cut to count: an encoder that wrote too long a run gives too many
            // values here, and the caller's comparison fails.
            out.insert(out.end(), header >> 1, v);
        }
    }
    EXPECT_EQ(at, in.size()) << "bytes left over";
    return out;
}

TEST(Hybrid, EveryWidthFrom0To20ReadsBackOverRandomRuns) {
    // The seed is fixed and the numbers are reduced with % instead of a library distribution, so a
    // failure repeats with the same values on any platform.
    std::mt19937 random(38);
    for (int width = 0; width <= 20; ++width) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<std::uint32_t> values;
            const std::uint32_t mask = width == 0 ? 0 : (1u << width) - 1;
            // The length may be 0. The reader's loop then does not run, and its check for bytes
            // left over requires the encoder to have written nothing.
            const std::size_t n = random() % 300;
            while (values.size() < n) {
                const std::uint32_t v = random() & mask;
                // About one value in three is repeated 1 to 20 times, the rest stand once. That
                // mixes runs shorter and longer than a group of eight, at varying offsets, so the
                // encoder has to switch between its two forms.
                const std::size_t repeat = random() % 3 == 0 ? random() % 20 + 1 : 1;
                for (std::size_t i = 0; i < repeat && values.size() < n; ++i) values.push_back(v);
            }
            EXPECT_EQ(unhybrid(hybrid(values, width), values.size(), width), values) << "width " << width;
        }
    }
}

// A sink that keeps each write apart: a page's header and its body are two.
struct Writes {
    std::vector<std::string> parts;
};
// The context is the Writes given beside this function in the sink, so that object has to outlive
// the file's last write. The bytes are copied, and 0 reports success.
int keep(void* context, const char* b, std::size_t n) {
    static_cast<Writes*>(context)->parts.emplace_back(b, n);
    return 0;
}

std::string gunzip(const std::string& in) {
    z_stream s{};
    // 15 is zlib's largest window and the added 16 makes it accept a gzip wrapper alone, so a bare
    // zlib or deflate stream fails here.
    EXPECT_EQ(inflateInit2(&s, 15 + 16), Z_OK);
    // One inflate call has to finish the stream, so this size is a limit: a page of more than
    // 65536 bytes would not reach Z_STREAM_END. The pages tested here are a few bytes long.
    std::string out(1 << 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    // avail_out is the space left unused, so the difference is the page's real length.
    out.resize(out.size() - s.avail_out);
    inflateEnd(&s);
    return out;
}

TEST(ColumnChunk, DictionaryPageThenDataPageOfLevelsAndIndexes) {
    ParquetFile file;
    Writes writes;
    // The first flag lets the column hold nulls, which is why its data page below starts with
    // levels.
    ASSERT_EQ(parquet_start(file, {{"N", PARQUET_INT32, ANNOTATION_NONE, true, false}}, {&writes, keep}), 0);
    ParquetColumn& c = file.columns[0];
    for (int v : {7, -1, 7, 9}) {
        // A row holds the index of its value's entry, not the value: 7, null, 7, 9 become 0,
        // PARQUET_NULL, 0, 1. The -1 means null only in this list.
        c.rows.push_back(v < 0 ? PARQUET_NULL : parquet_number(c, v));
        // A row is ended after its columns have received their entries, one push for each column,
        // so that the columns stay equally long.
        parquet_end_row(file);
    }
    ASSERT_EQ(parquet_finish(file), 0);
    // "PAR1", the dictionary page's header and body, the data page's, the footer.
    ASSERT_EQ(writes.parts.size(), 6u);
    EXPECT_EQ(writes.parts[0], "PAR1");
    // After the opening magic the parts go in pairs, header then body, so page bodies stand at
    // even indexes.
    const std::string dictionary = gunzip(writes.parts[2]);
    EXPECT_EQ(hex(dictionary), hex(bytes({7, 0, 0, 0, 9, 0, 0, 0}))) << "the entries, plain, in the order first seen";
    // The compressed size depends on the zlib in use, so it is taken from the body written and
    // encoded into the expected header instead of being a fixed number.
    const int compressed = static_cast<int>(writes.parts[2].size());
    // type 2 (dictionary), sizes 8 and the compressed one, then field 7: 2 values, PLAIN.
    std::string header = bytes({0x15, 0x04, 0x15, 0x10, 0x15});
    thrift_varint(header, thrift_zigzag(compressed));
    // 0x4C is a step of 4, from field 3 to field 7, with the struct type 12. Its two fields
    // follow, then one stop byte for it and one for the page header.
    header += bytes({0x4C, 0x15, 0x04, 0x15, 0x00, 0x00, 0x00});
    EXPECT_EQ(hex(writes.parts[1]), hex(header));
    // Levels 1 0 1 1 (4-byte length, one packed group), then width 1 and the indexes 0 0 1.
    EXPECT_EQ(hex(gunzip(writes.parts[4])), hex(bytes({0x02, 0, 0, 0, 0x03, 0x0D, 0x01, 0x03, 0x04})));
    const std::string& footer = writes.parts[5];
    EXPECT_EQ(footer.substr(footer.size() - 4), "PAR1");
}

TEST(ColumnChunk, PlainWhereTheDictionaryDoesNotPay) {
    ParquetFile file;
    Writes writes;
    ASSERT_EQ(parquet_start(file, {{"D", PARQUET_DOUBLE, ANNOTATION_NONE, false, false}}, {&writes, keep}), 0);
    ParquetColumn& c = file.columns[0];
    // The numbers are tenths. All three differ, so a dictionary would hold the same 24 bytes as
    // the plain values and the indexes would come on top.
    for (int v : {15, 2, 3}) {
        c.rows.push_back(parquet_number(c, v));
        parquet_end_row(file);
    }
    ASSERT_EQ(parquet_finish(file), 0);
    ASSERT_EQ(writes.parts.size(), 4u);  // no dictionary page
    std::string expected;
    // The literals are the doubles nearest to each decimal, which a division by 10 gives exactly.
    // A product with 0.1 would not match: 3 * 0.1 is 0.30000000000000004.
    for (double d : {1.5, 0.2, 0.3}) put_plain_double(expected, d);
    EXPECT_EQ(hex(gunzip(writes.parts[2])), hex(expected)) << "tenths / 10, the nearest doubles, no levels";
}

TEST(ColumnChunk, AColumnWrittenUncompressedHoldsItsPagesAsEncoded) {
    ParquetFile file;
    Writes writes;
    // The last flag, left out in the other tests, is what turns compression off for this column.
    ASSERT_EQ(parquet_start(file, {{"D", PARQUET_DOUBLE, ANNOTATION_NONE, false, false, false}}, {&writes, keep}), 0);
    ParquetColumn& c = file.columns[0];
    for (int v : {15, 2, 3}) {
        c.rows.push_back(parquet_number(c, v));
        parquet_end_row(file);
    }
    ASSERT_EQ(parquet_finish(file), 0);
    ASSERT_EQ(writes.parts.size(), 4u);
    std::string expected;
    for (double d : {1.5, 0.2, 0.3}) put_plain_double(expected, d);
    EXPECT_EQ(hex(writes.parts[2]), hex(expected)) << "the plain doubles as they are";
    // type 0 (data), both sizes 24, then field 5: 3 values, PLAIN, levels RLE.
    EXPECT_EQ(hex(writes.parts[1].substr(0, 5)), hex(bytes({0x15, 0x00, 0x15, 0x30, 0x15})));
    EXPECT_EQ(static_cast<unsigned char>(writes.parts[1][5]), 0x30);
    // The footer's column chunk names codec 0, UNCOMPRESSED: field 4 of its
    // metadata, after the path's list, is an i32 of zigzag 0.
    const std::string& footer = writes.parts[3];
    // The length 5 is explicit and the zero byte is appended on its own, because a search for a
    // plain C string would stop before that zero and no longer check the codec's value.
    EXPECT_NE(footer.find(std::string("\x19\x18\x01\x44\x15", 5) + std::string(1, '\0')), std::string::npos)
        << "the path, a list of one string \"D\", then field 4 (i32) of 0";
}

TEST(ColumnChunk, RowGroupsAndPagesSplitWhereTheyAreFull) {
    ParquetFile file;
    file.group_rows = 5;
    file.page_rows = 2;
    Writes writes;
    ASSERT_EQ(parquet_start(file, {{"S", PARQUET_BYTE_ARRAY, ANNOTATION_STRING, false, true}}, {&writes, keep}), 0);
    ParquetColumn& c = file.columns[0];
    for (int i = 0; i < 7; ++i) {
        // The text changes exactly where the second group starts, so an entry carried over from
        // the first group's dictionary would show up as an extra "a".
        c.rows.push_back(parquet_string(c, i < 5 ? "a" : "b"));
        parquet_end_row(file);
    }
    ASSERT_EQ(parquet_finish(file), 0);
    ASSERT_EQ(file.groups.size(), 2u);
    EXPECT_EQ(file.groups[0].rows, 5);
    EXPECT_EQ(file.groups[1].rows, 2);
    // Each group: a dictionary page, then pages of 2, 2 and 1 rows; then 2 rows in one.
    EXPECT_EQ(writes.parts.size(), 1u + 2 * (1 + 3) + 2 * (1 + 1) + 1);
    EXPECT_EQ(gunzip(writes.parts[2]), bytes({1, 0, 0, 0, 'a'}));
    EXPECT_EQ(gunzip(writes.parts[10]), bytes({1, 0, 0, 0, 'b'})) << "each group has its own dictionary";
    const ParquetChunkFacts& first = file.groups[0].chunks[0];
    EXPECT_EQ(first.min_value, "a");
    EXPECT_EQ(first.max_value, "a");
    EXPECT_EQ(first.values, 5);
}

TEST(Statistics, MinAndMaxByTheColumnsOrder) {
    ParquetFile file;
    Writes writes;
    ASSERT_EQ(parquet_start(file,
                            {{"I", PARQUET_INT32, ANNOTATION_NONE, true, false},
                             {"S", PARQUET_BYTE_ARRAY, ANNOTATION_STRING, false, false}},
                            {&writes, keep}),
              0);
    // In this list -1 stands for null. As unsigned bytes the texts order as "B" (0x42), "a", "ab",
    // "b", then 0xC3 0xB6; compared as signed char, 0xC3 would be negative and come first.
    const struct {
        int number;
        const char* text;
    } rows[] = {{5, "b"}, {-3, "\xC3\xB6"}, {-1, "a"}, {5000, "B"}, {12, "ab"}};
    for (const auto& r : rows) {
        ParquetColumn& i = file.columns[0];
        i.rows.push_back(r.number == -1 ? PARQUET_NULL : parquet_number(i, r.number));
        file.columns[1].rows.push_back(parquet_string(file.columns[1], r.text));
        parquet_end_row(file);
    }
    ASSERT_EQ(parquet_finish(file), 0);
    const ParquetChunkFacts& numbers = file.groups[0].chunks[0];
    std::string lo, hi;
    // The limits are stored as the values' plain bytes, but must be chosen as numbers: -3 is FD FF
    // FF FF, which compared as bytes or as unsigned would be the greatest.
    put_le32(lo, static_cast<std::uint32_t>(-3));
    put_le32(hi, 5000);
    EXPECT_EQ(hex(numbers.min_value), hex(lo)) << "signed: -3 is the least";
    EXPECT_EQ(hex(numbers.max_value), hex(hi));
    EXPECT_EQ(numbers.null_count, 1);
    const ParquetChunkFacts& strings = file.groups[0].chunks[1];
    EXPECT_EQ(strings.min_value, "B") << "by unsigned bytes";
    EXPECT_EQ(strings.max_value, "\xC3\xB6");
}

TEST(Text, Utf8AndLatin1Characters) {
    // The rejected texts each break another rule: a lone Latin-1 byte, an overlong form of "/", a
    // surrogate, a code point above U+10FFFF and a sequence cut short. The four-byte character at
    // the end is valid.
    const struct {
        const char* text;
        bool utf8;
    } cases[] = {{"", true},           {"arch/0815/RR.tab", true}, {"Z\xC3\xBCrich", true}, {"M\xFChldorf", false},
                 {"\xC0\xAF", false},  {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},
                 {"\xF0\x9F\x98\x80", true}};
    for (const auto& c : cases) EXPECT_EQ(is_utf8(c.text), c.utf8) << c.text;
    // A Latin-1 byte is its own code point, so from 0x80 up it takes two bytes: 0xF6 gives 0xC0 |
    // 3 and 0x80 | 0x36. 0x80 becomes the control character U+0080, not the euro sign of
    // Windows-1252.
    EXPECT_EQ(latin1_character('k'), "k");
    EXPECT_EQ(latin1_character(0xF6), "\xC3\xB6");
    EXPECT_EQ(latin1_character(0x80), "\xC2\x80");
    EXPECT_EQ(latin1_character(0xFF), "\xC3\xBF");
}

TEST(Dates, DaysSinceTheEpochAndTheMonthsLength) {
    // Days before 1970 are negative. The dates of 1 March test the leap day just before them: 2000
    // starts at day 10957, and 31 + 29 days later is 11017.
    const struct {
        int year, month, day;
        std::int64_t days;
    } cases[] = {{1970, 1, 1, 0},     {1969, 12, 31, -1},      {2000, 3, 1, 11017},   {1995, 1, 1, 9131},
                 {1, 1, 1, -719162}, {9999, 12, 31, 2932896}, {2024, 2, 29, 19782}, {1900, 3, 1, -25508}};
    for (const auto& c : cases)
        EXPECT_EQ(days_since_epoch(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
    // 1900 is divisible by 100 but not by 400, so it has no leap day; 2000 has one.
    EXPECT_EQ(days_in_month(1900, 2), 28);
    EXPECT_EQ(days_in_month(2000, 2), 29);
    EXPECT_EQ(days_in_month(2023, 2), 28);
    EXPECT_EQ(days_in_month(2024, 2), 29);
    EXPECT_EQ(days_in_month(2023, 4), 30);
    EXPECT_EQ(days_in_month(2023, 12), 31);
}

YearTable blank_page() {
    YearTable t{};
    // Blank cells give no row, so a page filled this way yields rows just for the cells a test
    // sets afterwards.
    for (auto& row : t.value)
        for (auto& v : row) v = CELL_BLANK;
    for (auto& row : t.attribute)
        for (auto& a : row) a = ' ';
    return t;
}

TEST(Table, ADateTheCalendarLacksIsKeptAsTheCsvWritesIt) {
    YearTable page = blank_page();
    page.value[0][0] = 12;            // 1 January
    // The first index is the day less 1 and the second the month less 1, so [29][1] is 30
    // February.
    page.value[29][1] = 5;            // 30 February
    page.attribute[29][1] = 0xF6;
    page.value[30][3] = CELL_DASHES;  // 31 April, invalid
    // The text reported is the first date that cannot be a DATE: 30 February comes before 31
    // April, so the latter is not named. In years 0 and 10000 even 1 January falls outside the
    // range, so no row is dated.
    const struct {
        int year;
        DateStyle dates;
        const char* lacking;
        int dated;
    } cases[] = {{2001, DATES_LEGACY, "30.2.2001", 1}, {2001, DATES_ISO, "2001-02-30", 1},
                 {0, DATES_ISO, "0000-01-01", 0},      {0, DATES_LEGACY, "1.1.0", 0},
                 {10000, DATES_ISO, "+10000-01-01", 0}};
    for (const auto& c : cases) {
        std::string sink;
        TargetStream out;
        target_to_string(out, sink);
        ParquetTable table;
        ASSERT_EQ(parquet_table_start(table, out, MODE_DAY, c.dates, false), 0);
        std::string lacking;
        ASSERT_EQ(parquet_table_page(table, c.year, page, lacking), 0);
        EXPECT_EQ(lacking, c.lacking);
        const auto& columns = table.file.columns;  // DATE, P_DAY, ATTR, P_DAY_MODI, DATE_TEXT
        // The table is not finished yet, and three rows do not fill a row group, so they can still
        // be read from the columns.
        ASSERT_EQ(columns[0].rows.size(), 3u);
        int dated = 0;
        for (std::size_t r = 0; r < 3; ++r) {
            dated += columns[0].rows[r] != PARQUET_NULL;
            // Comparing the two null tests for inequality demands that exactly one of the columns
            // is null; a row with neither would fail too.
            EXPECT_NE(columns[0].rows[r] == PARQUET_NULL, columns[4].rows[r] == PARQUET_NULL)
                << "DATE or DATE_TEXT, never both";
        }
        EXPECT_EQ(dated, c.dated) << c.lacking;
        EXPECT_EQ(columns[1].rows[2], PARQUET_NULL) << "an invalid value is null";
        // The row entry is an index into numbers, so this looks up the value itself: the modified
        // column has a real 0 where P_DAY has a null.
        EXPECT_EQ(columns[3].numbers[columns[3].rows[2]], 0) << "and 0.0 in P_DAY_MODI";
        EXPECT_EQ(columns[2].strings[columns[2].rows[1]], "\xC3\xB6") << "the attribute byte as its Latin-1 character";
    }
}

TEST(Table, ASourceTakenBackLosesEveryRowStillHeldAndKeepsThoseWritten) {
    YearTable page = blank_page();
    page.value[0][0] = 7;  // one yearly record a page
    // With groups of 4 rows, {3, 3, 1} runs so: the bad source's first row fills the group and
    // goes out with the 3 before it, and its other 2 are still held and dropped. In {2, 7, 6} two
    // groups take 8 of 9 rows, 2 of them from before, so 6 are sent.
    const struct {
        int before;         // rows of the sources before it
        int rows;           // its own
        std::int64_t sent;  // of its own, those a row group took already
    } cases[] = {{1, 2, 0}, {1, 3, 3}, {3, 3, 1}, {2, 7, 6}, {0, 4, 4}};
    for (const auto& c : cases) {
        std::string sink;
        TargetStream out;
        target_to_string(out, sink);
        ParquetTable table;
        ASSERT_EQ(parquet_table_start(table, out, MODE_YEAR, DATES_ISO, true), 0);
        // The small limit has to be in place before the first page is added, since the expected
        // counts rest on groups of 4.
        table.file.group_rows = 4;
        std::string lacking;
        parquet_table_source(table, "before.tab");
        for (int i = 0; i < c.before; ++i) ASSERT_EQ(parquet_table_page(table, 1990 + i, page, lacking), 0);
        // The mark is taken before the bad source is announced, so rewinding returns to the state
        // at the end of the source before it.
        const ParquetMark mark = parquet_table_mark(table);
        parquet_table_source(table, "bad.tab.gz");
        for (int i = 0; i < c.rows; ++i) ASSERT_EQ(parquet_table_page(table, 2000 + i, page, lacking), 0);
        EXPECT_EQ(parquet_table_rewind(table, mark), c.sent) << c.before << " and " << c.rows;
        // A full group takes the earlier source's rows along, as they are the oldest held. So once
        // any bad row was sent, nothing from before is left to keep.
        const std::size_t kept = c.sent > 0 ? 0 : static_cast<std::size_t>(c.before);
        EXPECT_EQ(table.file.rows, kept) << "held after it: those before it, when no row group went out since";
        // The columns have to be cut to one length, or the next source's values would land in
        // different rows.
        for (const ParquetColumn& column : table.file.columns) EXPECT_EQ(column.rows.size(), kept);
        // A further source shows that the table still works after a rewind. Finishing writes the
        // rows held as a last, smaller group, so the sum over the groups counts everything: 2 + 6
        // + 1 = 9 for {2, 7, 6}.
        parquet_table_source(table, "after.tab");
        ASSERT_EQ(parquet_table_page(table, 2020, page, lacking), 0);
        ASSERT_EQ(parquet_table_finish(table), 0);
        std::int64_t rows = 0;
        for (const ParquetGroupFacts& group : table.file.groups) rows += group.rows;
        EXPECT_EQ(rows, c.before + c.sent + 1) << c.before << " and " << c.rows;
    }
}

}  // namespace

// The Parquet file: row groups of column chunks, each a dictionary page (when
// dictionary-encoded) and data pages of version 1 (definition levels, then
// the values), GZIP-compressed with zlib; the footer's file metadata in
// Thrift's compact protocol, its length and the magic number last.
#include "parquet_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <zlib.h>

#include "parquet_encoding.h"
#include "thrift_compact.h"

// Rows are held as dictionary indexes, column by column, until a row group is full. Callers turn
// each value into an index, push it to the column's rows and then end the row; the group written
// after that empties every dictionary, so an index holds only within its own row group. Offsets
// and sizes noted while pages go out wait in memory for the footer, which comes last. The first
// error stays in the file's state and stops all later output. The order is start, rows, finish.
struct ParquetZStream {
    z_stream stream;
};

// Only a stream that deflateInit2 accepted reaches this deleter, so deflateEnd has a state to
// release.
void ParquetZStreamFree::operator()(ParquetZStream* z) const {
    deflateEnd(&z->stream);
    delete z;
}

namespace {

// Four bytes go out at each end of the file; the terminating null is never written.
constexpr char MAGIC[] = "PAR1";

// The format's numbers.
enum : int {
    // The same number may appear under several prefixes, because each prefix belongs to a
    // different field of the metadata.
    ENCODING_PLAIN = 0,
    ENCODING_RLE = 3,
    ENCODING_RLE_DICTIONARY = 8,
    CODEC_UNCOMPRESSED = 0,
    CODEC_GZIP = 2,
    PAGE_DATA = 0,
    PAGE_DICTIONARY = 2,
    REPETITION_REQUIRED = 0,
    REPETITION_OPTIONAL = 1,
    CONVERTED_UTF8 = 0,
    CONVERTED_DATE = 6,
    // Unlike the numbers above, these two are field ids inside the logical type's union.
    LOGICAL_STRING = 1,
    LOGICAL_DATE = 6,
};

// After a failure nothing more is sent, so callers may emit several pieces and check once. The
// position moves only on success and is the source of every offset in the footer.
int emit(ParquetFile& file, const char* bytes, std::size_t length) {
    if (file.error != 0) return file.error;
    file.error = file.sink.write(file.sink.context, bytes, length);
    if (file.error == 0) file.position += static_cast<std::int64_t>(length);
    return file.error;
}

int emit(ParquetFile& file, const std::string& bytes) { return emit(file, bytes.data(), bytes.size()); }

// Forgets one row group's values but keeps the size of the slot table for the next. Zero means
// empty in `slots` and `small`, since both hold an index plus one. The column's `all_utf8` is left
// alone because the footer needs it for the whole file.
void clear_dictionary(ParquetColumn& c) {
    c.rows.clear();
    c.last_index = PARQUET_NULL;
    c.numbers.clear();
    std::fill(c.slots.begin(), c.slots.end(), 0u);
    c.small.assign(PARQUET_SMALL_KEYS, 0u);
    c.strings.clear();
    c.string_index.clear();
}

// The unsigned product wraps by design; slot_of takes its upper half, where the bits are best
// mixed.
std::uint64_t hash_of(std::int64_t v) { return static_cast<std::uint64_t>(v) * 0x9E3779B97F4A7C15ull; }

// The slot of `value` in `slots` (a power of two in size): where it is, or
// the empty slot where it goes.
std::size_t slot_of(const ParquetColumn& c, std::int64_t value) {
    // With a power of two the mask replaces a remainder: 1024 slots give 1023. Probing steps to
    // the next slot and wraps round, and it ends because parquet_number_slow grows the table
    // before it can fill.
    const std::size_t mask = c.slots.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash_of(value) >> 32) & mask;
    while (c.slots[at] != 0 && c.numbers[c.slots[at] - 1] != value) at = (at + 1) & mask;
    return at;
}

// A new size changes every slot, so the table is rebuilt from `numbers`, whose order and indexes
// stay as they are. Small values are passed over because `small` finds them without hashing.
void grow_slots(ParquetColumn& c) {
    c.slots.assign(c.slots.empty() ? 1024 : c.slots.size() * 2, 0u);
    for (std::size_t i = 0; i < c.numbers.size(); ++i)
        if (c.numbers[i] < 0 || c.numbers[i] >= PARQUET_SMALL_KEYS)
            c.slots[slot_of(c, c.numbers[i])] = static_cast<std::uint32_t>(i + 1);
}

// A plain value of the dictionary entry `index`.
void put_value(std::string& out, const ParquetColumn& c, std::uint32_t index) {
    switch (c.shape.type) {
        case PARQUET_INT32: put_le32(out, static_cast<std::uint32_t>(c.numbers[index])); return;
        // Numbers of a double column are held in tenths: 125 is written as 12.5. Dividing only
        // here keeps the dictionary keys exact integers.
        case PARQUET_DOUBLE: put_plain_double(out, static_cast<double>(c.numbers[index]) / 10.0); return;
        case PARQUET_BYTE_ARRAY: {
            const std::string& s = c.strings[index];
            put_plain_bytes(out, s.data(), s.size());
            return;
        }
    }
}

// Must agree with the bytes put_value appends, since write_chunk compares sizes with it before
// encoding anything.
std::size_t plain_size(const ParquetColumn& c, std::uint32_t index) {
    switch (c.shape.type) {
        case PARQUET_INT32: return 4;
        case PARQUET_DOUBLE: return 8;
        case PARQUET_BYTE_ARRAY: return 4 + c.strings[index].size();
    }
    return 0;
}

// Whether entry a orders before entry b: numbers as numbers, strings by their unsigned bytes.
bool orders_before(const ParquetColumn& c, std::uint32_t a, std::uint32_t b) {
    // std::string compares its chars as unsigned, so bytes from 0x80 up order after ASCII without
    // a cast.
    if (c.shape.type == PARQUET_BYTE_ARRAY) return c.strings[a] < c.strings[b];
    return c.numbers[a] < c.numbers[b];
}

// A statistics value: the plain encoding without a BYTE_ARRAY's length.
std::string statistic(const ParquetColumn& c, std::uint32_t index) {
    // The Thrift field carries its own length, so a string goes in bare.
    if (c.shape.type == PARQUET_BYTE_ARRAY) return c.strings[index];
    std::string out;
    put_value(out, c, index);
    return out;
}

// GZIP of `in` into `out`. Returns false when zlib cannot do it.
bool gzip(ParquetFile& file, const std::string& in, std::string& out) {
    // One deflate stream serves every page: it is set up at the first and only reset for the
    // others, which spares the allocation of its state.
    if (!file.zlib) {
        std::unique_ptr<ParquetZStream> z(new (std::nothrow) ParquetZStream{});
        if (!z) return false;
        // windowBits 15 + 16: the gzip wrapper, which the GZIP codec is.
        // Huffman coding alone: the pages are dictionary indexes and levels, already without repeats to find,
        // and matching strings took half the run's time for 2 % of the size.
        if (deflateInit2(&z->stream, file.level, Z_DEFLATED, 15 + 16, 8, Z_HUFFMAN_ONLY) != Z_OK) return false;
        // Ownership passes on only after a successful start; before that, the plain unique_ptr
        // frees the memory without calling deflateEnd.
        file.zlib.reset(z.release());
    } else if (deflateReset(&file.zlib->stream) != Z_OK) {
        return false;
    }
    z_stream& s = file.zlib->stream;
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
    // complete the page. Any result but Z_STREAM_END is therefore a failure.
    out.resize(deflateBound(&s, static_cast<uLong>(in.size())));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) return false;
    // What zlib left unused is cut off: a bound of 1000 with 400 bytes left gives 600.
    out.resize(out.size() - s.avail_out);
    return true;
}

// Writes a page of column `c`: its header and its body, compressed where
// the column is. Adds its sizes to `chunk`.
void write_page(ParquetFile& file, const ParquetColumn& c, ParquetChunkFacts& chunk, int type, std::int32_t values,
                int encoding) {
    if (file.error != 0) return;
    // An uncompressed page changes buffers without a copy. `body` then holds old bytes, so callers
    // clear it before filling it again.
    if (!c.shape.compressed)
        file.compressed.swap(file.body);
    else if (!gzip(file, file.body, file.compressed)) {
        // Every failure of gzip is reported as lack of memory.
        file.error = ENOMEM;
        return;
    }
    // After the swap the page's bytes are in `compressed`, so its size must be read there; both
    // sizes in the header are then equal.
    const std::size_t body_size = c.shape.compressed ? file.body.size() : file.compressed.size();
    std::string& h = file.header;
    h.clear();
    ThriftWriter w;
    thrift_start(w, h);
    thrift_message_begin(w);
    thrift_i32(w, 1, type);
    thrift_i32(w, 2, static_cast<std::int32_t>(body_size));
    thrift_i32(w, 3, static_cast<std::int32_t>(file.compressed.size()));
    if (type == PAGE_DATA) {
        thrift_struct_begin(w, 5);
        thrift_i32(w, 1, values);
        thrift_i32(w, 2, encoding);
        thrift_i32(w, 3, ENCODING_RLE);  // definition levels
        thrift_i32(w, 4, ENCODING_RLE);  // repetition levels (none in a flat column)
        thrift_struct_end(w);
    } else {
        thrift_struct_begin(w, 7);
        thrift_i32(w, 1, values);
        thrift_i32(w, 2, encoding);
        thrift_struct_end(w);
    }
    thrift_struct_end(w);
    // The chunk's totals include the page headers, in both the compressed and the uncompressed
    // sum.
    chunk.uncompressed += static_cast<std::int64_t>(h.size() + body_size);
    chunk.compressed += static_cast<std::int64_t>(h.size() + file.compressed.size());
    emit(file, h);
    emit(file, file.compressed);
}

// Writes the column chunk of `c` for the row group at hand.
void write_chunk(ParquetFile& file, ParquetColumn& c, ParquetChunkFacts& chunk) {
    const std::size_t n = c.rows.size();
    const std::size_t entries = c.shape.type == PARQUET_BYTE_ARRAY ? c.strings.size() : c.numbers.size();
    std::vector<char>& used = file.used;
    // Rows can be taken back after their values entered the dictionary, so entries in use are
    // marked from the rows themselves.
    used.assign(entries, 0);
    const std::uint32_t* rows = c.rows.data();
    std::size_t non_null = 0;
    if (c.shape.optional) {
        for (std::size_t r = 0; r < n; ++r)
            if (rows[r] != PARQUET_NULL) {
                ++non_null;
                used[rows[r]] = 1;
            }
    } else {
        // There is no null check here: a required column must never hold PARQUET_NULL, which would
        // index far outside `used`.
        for (std::size_t r = 0; r < n; ++r) used[rows[r]] = 1;
        non_null = n;
    }
    // The width must hold the greatest index, entries - 1: five entries need 3 bits for index 4,
    // and a single entry needs 0. Without the check, zero entries would wrap round to the greatest
    // unsigned value.
    const int width = entries > 0 ? bit_width(static_cast<std::uint32_t>(entries - 1)) : 0;
    bool use_dictionary = entries > 0 && c.shape.always_dictionary;
    if (entries > 0 && !use_dictionary) {
        std::size_t dictionary = 0, plain = 0;
        if (c.shape.type == PARQUET_BYTE_ARRAY) {
            for (std::size_t r = 0; r < n; ++r)
                if (rows[r] != PARQUET_NULL) plain += plain_size(c, rows[r]);
        } else {
            // All numbers of a column have the same size, so entry 0 stands for each of them.
            plain = non_null * plain_size(c, 0);
        }
        for (std::uint32_t i = 0; i < entries; ++i) dictionary += plain_size(c, i);
        // An estimate that counts every index at full width, leaving out what runs save and what
        // headers add.
        const std::size_t indexes = (non_null * static_cast<std::size_t>(width) + 7) / 8;
        // With 1000 doubles of 100 distinct values, 800 bytes of dictionary and 875 of 7-bit
        // indexes beat 8000 plain bytes. With 1000 distinct values, 8000 + 1250 loses and the
        // values go plain.
        use_dictionary = dictionary + indexes < plain;
    }

    // Nulls count as values here and in each data page's header.
    chunk.values = static_cast<std::int64_t>(n);
    chunk.null_count = static_cast<std::int64_t>(n - non_null);
    // The least and greatest entry in use (rows taken back may leave some unused).
    std::uint32_t lo = PARQUET_NULL, hi = PARQUET_NULL;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (!used[i]) continue;
        if (lo == PARQUET_NULL || orders_before(c, i, lo)) lo = i;
        if (hi == PARQUET_NULL || orders_before(c, hi, i)) hi = i;
    }
    // A chunk of nulls alone has no entry in use and gets no minimum or maximum.
    if (lo != PARQUET_NULL) {
        chunk.has_min_max = true;
        chunk.min_value = statistic(c, lo);
        chunk.max_value = statistic(c, hi);
    }
    chunk.encodings = {ENCODING_PLAIN};
    if (c.shape.optional) chunk.encodings.push_back(ENCODING_RLE);
    if (use_dictionary) {
        chunk.encodings.push_back(ENCODING_RLE_DICTIONARY);
        // Taken before the page is written, as emit moves the position on.
        chunk.dictionary_page_offset = file.position;
        file.body.clear();
        // Entries go out in index order, unused ones too; leaving one out would shift every index
        // after it.
        for (std::uint32_t i = 0; i < entries; ++i) put_value(file.body, c, i);
        write_page(file, c, chunk, PAGE_DICTIONARY, static_cast<std::int32_t>(entries), ENCODING_PLAIN);
    }
    chunk.data_page_offset = file.position;
    // Cuts the rows into pages: 25 rows with 10 to a page give 0 to 9, 10 to 19 and 20 to 24. The
    // dictionary is shared by all of them.
    for (std::size_t first = 0; first < n || first == 0; first += file.page_rows) {
        const std::size_t last = std::min(n, first + file.page_rows);
        file.body.clear();
        if (c.shape.optional) {
            if (file.levels.size() < last - first) file.levels.resize(file.page_rows);
            std::uint32_t* level = file.levels.data();
            // Definition level 1 marks a value and 0 a null.
            for (std::size_t r = first; r < last; ++r) level[r - first] = rows[r] != PARQUET_NULL;
            file.scratch.clear();
            put_hybrid(file.scratch, level, last - first, 1);
            // put_hybrid writes no length, but a reader of a version 1 page needs one to find
            // where the levels end and the values begin.
            put_le32(file.body, static_cast<std::uint32_t>(file.scratch.size()));
            file.body += file.scratch;
        }
        if (use_dictionary) {
            // Index data begins with one byte giving the bit width, which readers need to unpack
            // it.
            file.body.push_back(static_cast<char>(width));
            if (!c.shape.optional) {  // every row has its index: as they stand
                put_hybrid(file.body, rows + first, last - first, width);
            } else {
                if (file.levels.size() < last - first) file.levels.resize(file.page_rows);
                // The levels are already encoded into the body, so their buffer can be used again
                // for the indexes.
                std::uint32_t* index = file.levels.data();
                std::size_t k = 0;
                // Nulls leave no index behind: rows 3, null, 5 give levels 1, 0, 1 and indexes 3,
                // 5.
                for (std::size_t r = first; r < last; ++r)
                    if (rows[r] != PARQUET_NULL) index[k++] = rows[r];
                put_hybrid(file.body, index, k, width);
            }
        } else {
            for (std::size_t r = first; r < last; ++r)
                if (c.rows[r] != PARQUET_NULL) put_value(file.body, c, c.rows[r]);
        }
        write_page(file, c, chunk, PAGE_DATA, static_cast<std::int32_t>(last - first),
                   use_dictionary ? ENCODING_RLE_DICTIONARY : ENCODING_PLAIN);
        if (last == n) break;
    }
}

void write_group(ParquetFile& file) {
    // Without rows there is no group, so finishing just after a full group adds no empty one.
    if (file.rows == 0 || file.error != 0) return;
    ParquetGroupFacts group;
    group.rows = static_cast<std::int64_t>(file.rows);
    group.offset = file.position;
    group.chunks.resize(file.columns.size());
    for (std::size_t i = 0; i < file.columns.size(); ++i) {
        write_chunk(file, file.columns[i], group.chunks[i]);
        // Clears the rows along with the dictionary. Indexes a caller has kept are void from here
        // on.
        clear_dictionary(file.columns[i]);
    }
    file.groups.push_back(std::move(group));
    file.total_rows += static_cast<std::int64_t>(file.rows);
    file.rows = 0;
    // Callers compare this count with one they noted earlier to learn that their cached indexes
    // are stale, or that rows can no longer be taken back.
    ++file.groups_written;
}

void write_statistics(ThriftWriter& w, const ParquetChunkFacts& chunk) {
    thrift_struct_begin(w, 12);
    thrift_i64(w, 3, chunk.null_count);
    if (chunk.has_min_max) {
        thrift_binary(w, 5, chunk.max_value);
        thrift_binary(w, 6, chunk.min_value);
    }
    thrift_struct_end(w);
}

void write_footer(ParquetFile& file) {
    // The pages are all written by now, so their scratch buffer is free to hold the footer.
    std::string& f = file.scratch;
    f.clear();
    ThriftWriter w;
    thrift_start(w, f);
    thrift_message_begin(w);
    thrift_i32(w, 1, 2);  // version
    // The schema is a flat list, one longer than the columns because the root comes first; its
    // child count makes the elements after it its columns.
    thrift_list(w, 2, THRIFT_STRUCT, file.columns.size() + 1);
    thrift_struct_begin(w, 0);  // the root: a group of every column
    thrift_binary(w, 4, "schema");
    thrift_i32(w, 5, static_cast<std::int32_t>(file.columns.size()));
    thrift_struct_end(w);
    for (const ParquetColumn& c : file.columns) {
        // Decided only now because one string that is not UTF-8, in any row group, makes the whole
        // column plain bytes.
        const bool string = c.shape.annotation == ANNOTATION_STRING ||
                            (c.shape.annotation == ANNOTATION_STRING_IF_UTF8 && c.all_utf8);
        const bool date = c.shape.annotation == ANNOTATION_DATE;
        thrift_struct_begin(w, 0);
        thrift_i32(w, 1, c.shape.type);
        thrift_i32(w, 3, c.shape.optional ? REPETITION_OPTIONAL : REPETITION_REQUIRED);
        thrift_binary(w, 4, c.shape.name);
        if (string || date) {
            // The annotation is given twice, as the older converted type and as the logical type,
            // for readers that know only one of them.
            thrift_i32(w, 6, string ? CONVERTED_UTF8 : CONVERTED_DATE);
            thrift_struct_begin(w, 10);  // the logical type, a union
            thrift_struct_begin(w, string ? LOGICAL_STRING : LOGICAL_DATE);
            thrift_struct_end(w);
            thrift_struct_end(w);
        }
        thrift_struct_end(w);
    }
    thrift_i64(w, 3, file.total_rows);
    thrift_list(w, 4, THRIFT_STRUCT, file.groups.size());
    for (std::size_t g = 0; g < file.groups.size(); ++g) {
        const ParquetGroupFacts& group = file.groups[g];
        std::int64_t uncompressed = 0, compressed = 0;
        thrift_struct_begin(w, 0);
        thrift_list(w, 1, THRIFT_STRUCT, group.chunks.size());
        for (std::size_t i = 0; i < group.chunks.size(); ++i) {
            const ParquetChunkFacts& chunk = group.chunks[i];
            const ParquetColumn& c = file.columns[i];
            uncompressed += chunk.uncompressed;
            compressed += chunk.compressed;
            // The chunk starts at its dictionary page if it has one; a negative offset stands for
            // none.
            const std::int64_t start = chunk.dictionary_page_offset >= 0 ? chunk.dictionary_page_offset
                                                                          : chunk.data_page_offset;
            thrift_struct_begin(w, 0);
            thrift_i64(w, 2, start);
            thrift_struct_begin(w, 3);
            thrift_i32(w, 1, c.shape.type);
            thrift_list(w, 2, THRIFT_I32, chunk.encodings.size());
            for (std::int32_t e : chunk.encodings) thrift_list_i32(w, e);
            thrift_list(w, 3, THRIFT_BINARY, 1);
            // The path of a column in a flat schema is its name alone.
            thrift_list_binary(w, c.shape.name);
            thrift_i32(w, 4, c.shape.compressed ? CODEC_GZIP : CODEC_UNCOMPRESSED);
            thrift_i64(w, 5, chunk.values);
            thrift_i64(w, 6, chunk.uncompressed);
            thrift_i64(w, 7, chunk.compressed);
            thrift_i64(w, 9, chunk.data_page_offset);
            if (chunk.dictionary_page_offset >= 0) thrift_i64(w, 11, chunk.dictionary_page_offset);
            write_statistics(w, chunk);
            thrift_struct_end(w);
            thrift_struct_end(w);
        }
        thrift_i64(w, 2, uncompressed);
        thrift_i64(w, 3, group.rows);
        thrift_i64(w, 5, group.offset);
        thrift_i64(w, 6, compressed);
        // The group's ordinal is a 16-bit field, so groups after number 32767 go without it.
        if (g <= 0x7FFF) {
            thrift_field(w, 7, THRIFT_I16);
            thrift_varint(f, thrift_zigzag(static_cast<std::int64_t>(g)));
        }
        thrift_struct_end(w);
    }
    thrift_binary(w, 6, file.created_by);
    // Readers need a declared order for each column before they can rely on the minimum and
    // maximum values.
    thrift_list(w, 7, THRIFT_STRUCT, file.columns.size());
    for (std::size_t i = 0; i < file.columns.size(); ++i) {
        thrift_struct_begin(w, 0);  // ColumnOrder, a union:
        thrift_struct_begin(w, 1);  // the order of the type
        thrift_struct_end(w);
        thrift_struct_end(w);
    }
    thrift_struct_end(w);
    // The size is read before the four bytes are appended, so it covers the metadata alone.
    // Readers start from these last eight bytes, length and magic, and step back to the metadata.
    put_le32(f, static_cast<std::uint32_t>(f.size()));
    f += MAGIC;
    emit(file, f);
}

}  // namespace

// Also readies a file used before: counts, groups and the error start again, while `group_rows` is
// read here and must be set already.
int parquet_start(ParquetFile& file, const std::vector<ParquetColumnShape>& columns, ParquetSink sink) {
    file.columns.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        file.columns[i].shape = columns[i];
        file.columns[i].all_utf8 = true;
        clear_dictionary(file.columns[i]);
        file.columns[i].rows.reserve(file.group_rows);
    }
    file.sink = sink;
    file.rows = 0;
    file.total_rows = 0;
    file.position = 0;
    file.groups_written = 0;
    file.error = 0;
    file.groups.clear();
    // Sent through emit so that it counts in the position: the first page starts at offset 4.
    return emit(file, MAGIC, 4);
}

std::uint32_t parquet_number_slow(ParquetColumn& c, std::int64_t value) {
    // Small values index a table directly. If 7 is the first number of the group, `small[7]`
    // becomes 1 and index 0 is returned; later calls find the 1 and add nothing.
    if (value >= 0 && value < PARQUET_SMALL_KEYS) {
        std::uint32_t& s = c.small[static_cast<std::size_t>(value)];
        if (s == 0) {
            c.numbers.push_back(value);
            s = static_cast<std::uint32_t>(c.numbers.size());
        }
        return s - 1;
    }
    // The hash table is made only when a value outside the small range first comes.
    if (c.slots.empty()) grow_slots(c);
    std::size_t at = slot_of(c, value);
    if (c.slots[at] != 0) return c.last_index = c.slots[at] - 1;
    c.numbers.push_back(value);
    c.slots[at] = static_cast<std::uint32_t>(c.numbers.size());
    // Growing comes after the slot is filled, since it would make `at` stale. The small values
    // count too: with 1024 slots, the 513th number doubles the table.
    if (c.numbers.size() * 2 > c.slots.size()) grow_slots(c);
    return c.last_index = static_cast<std::uint32_t>(c.numbers.size() - 1);
}

std::uint32_t parquet_string(ParquetColumn& c, std::string_view value) {
    // The index offered is the place the string would take. For a string already known,
    // try_emplace leaves the entry alone and its old index is returned.
    auto [at, added] = c.string_index.try_emplace(std::string(value), static_cast<std::uint32_t>(c.strings.size()));
    if (added) {
        c.strings.emplace_back(value);
        // Checked once for each distinct string of a row group, not for each row.
        if (!is_utf8(value)) c.all_utf8 = false;
    }
    return at->second;
}

// Call once every column has its entry for the row: the group may be written here, and a column
// lacking one would be a row short.
int parquet_end_row(ParquetFile& file) {
    if (++file.rows >= file.group_rows) write_group(file);
    return file.error;
}

// Writes the last, partly filled group. After an error there is no footer, as its offsets would
// not match the output.
int parquet_finish(ParquetFile& file) {
    write_group(file);
    if (file.error == 0) write_footer(file);
    return file.error;
}

bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        std::uint32_t cp = 0, least = 0;
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1, cp = b & 0x1F, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2, cp = b & 0x0F, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3, cp = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before its missing bytes are read.
        if (i + static_cast<std::size_t>(more) >= text.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses overlong forms, surrogates and anything above 0x10FFFF. E0 80 80 decodes to 0,
        // below the 0x800 a three-byte form must reach; C3 A9 gives 0xE9 and passes.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

std::string latin1_character(unsigned char byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    // The upper two bits go into the lead byte and the lower six into the next: 0xE9 becomes C3
    // A9. The result is UTF-8 for every byte.
    return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

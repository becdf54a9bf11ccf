// A small Parquet writer: flat columns of INT32, DOUBLE or BYTE_ARRAY values,
// collected a row group at a time (each value kept as an index into its
// column's dictionary), then written as a dictionary page and data pages
// (dictionary-encoded where that pays, plain where not), GZIP-compressed where
// that pays (a column's shape says),
// with min/max statistics, and the footer at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum ParquetType : int { PARQUET_INT32 = 1, PARQUET_DOUBLE = 5, PARQUET_BYTE_ARRAY = 6 };

// What a column's values mean beyond their type.
enum ParquetAnnotation : int {
    ANNOTATION_NONE = 0,
    ANNOTATION_DATE = 1,            // INT32: days since 1970-01-01
    ANNOTATION_STRING = 2,          // BYTE_ARRAY: UTF-8 text
    ANNOTATION_STRING_IF_UTF8 = 3,  // BYTE_ARRAY: text when every value in the file is UTF-8, else bytes
};

struct ParquetColumnShape {
    std::string name;
    ParquetType type;
    ParquetAnnotation annotation = ANNOTATION_NONE;
    bool optional = false;           // may be null
    bool always_dictionary = false;  // dictionary-encoded even where plain would be smaller
    bool compressed = true;          // GZIP-compressed; else written as encoded (where the coding gains little)
};

// A row's value that is null.
constexpr std::uint32_t PARQUET_NULL = 0xFFFFFFFFu;
// Numbers below this find their dictionary entry by a table, not a hash.
constexpr std::int64_t PARQUET_SMALL_KEYS = 4096;

// One column: the row group being collected, and what was written of it.
struct ParquetColumn {
    ParquetColumnShape shape;
    std::vector<std::uint32_t> rows;  // each row's dictionary index, or PARQUET_NULL
    // The dictionary: numbers (an INT32's value; a DOUBLE in tenths, written
    // as tenths / 10) or byte strings, in the order first seen.
    std::vector<std::int64_t> numbers;
    std::vector<std::uint32_t> slots;  // the hash of numbers: index + 1, 0 where empty
    std::vector<std::uint32_t> small;  // numbers 0 .. PARQUET_SMALL_KEYS - 1: index + 1, 0 where none
    // The index of the number looked up last by its hash: a day's entry often follows the day before's.
    std::uint32_t last_index = PARQUET_NULL;
    std::vector<std::string> strings;
    std::unordered_map<std::string, std::uint32_t> string_index;
    bool all_utf8 = true;  // every string of the file so far
};

// Where the file's bytes go: returns 0, or the errno of a failed write, after
// which nothing more is written.
struct ParquetSink {
    void* context = nullptr;
    int (*write)(void* context, const char* bytes, std::size_t length) = nullptr;
};

// What the footer tells of one column chunk.
struct ParquetChunkFacts {
    std::vector<std::int32_t> encodings;
    std::int64_t values = 0;
    std::int64_t uncompressed = 0;  // its pages, headers included
    std::int64_t compressed = 0;
    std::int64_t data_page_offset = 0;
    std::int64_t dictionary_page_offset = -1;  // -1: none
    std::int64_t null_count = 0;
    bool has_min_max = false;
    std::string min_value, max_value;  // plain encoded
};

struct ParquetGroupFacts {
    std::vector<ParquetChunkFacts> chunks;
    std::int64_t rows = 0;
    std::int64_t offset = 0;
};

struct ParquetZStream;  // zlib's stream, reused from page to page
struct ParquetZStreamFree {
    void operator()(ParquetZStream* z) const;
};

struct ParquetFile {
    std::vector<ParquetColumn> columns;
    ParquetSink sink;
    std::size_t group_rows = 1u << 19;  // rows in a row group
    std::size_t page_rows = 1u << 16;   // rows in a data page
    int level = 1;                      // of the GZIP compression
    std::string created_by;
    std::size_t rows = 0;               // collected in the row group at hand
    std::int64_t total_rows = 0;
    std::int64_t position = 0;          // bytes written
    std::int64_t groups_written = 0;    // a dictionary index taken before a row group was written is stale
    int error = 0;                      // errno of the first failed write (or ENOMEM)
    std::vector<ParquetGroupFacts> groups;
    // Buffers kept from page to page.
    std::string body, compressed, header, scratch;
    std::vector<std::uint32_t> levels;  // a data page's levels or indexes, room for page_rows kept
    std::vector<char> used;  // which dictionary entries a column chunk uses
    std::unique_ptr<ParquetZStream, ParquetZStreamFree> zlib;
};

// Starts a file of `columns` into `sink`: writes its magic number. Buffers of
// an earlier file are kept. Returns `file.error`.
int parquet_start(ParquetFile& file, const std::vector<ParquetColumnShape>& columns, ParquetSink sink);

// The dictionary index of a value of `column`, added when new.
std::uint32_t parquet_number_slow(ParquetColumn& column, std::int64_t value);
inline std::uint32_t parquet_number(ParquetColumn& column, std::int64_t value) {
    if (value >= 0 && value < PARQUET_SMALL_KEYS) {
        const std::uint32_t s = column.small[static_cast<std::size_t>(value)];
        if (s != 0) return s - 1;
    } else if (column.last_index != PARQUET_NULL) {
        // The next entry after the last: days in a row, as a later source repeats an earlier one's dates.
        const std::uint32_t next = column.last_index + 1;
        if (next < column.numbers.size() && column.numbers[next] == value) return column.last_index = next;
    }
    return parquet_number_slow(column, value);
}
std::uint32_t parquet_string(ParquetColumn& column, std::string_view value);

// Ends a row whose every column has its value in `rows`; writes the row group
// when it is full. Returns `file.error`.
int parquet_end_row(ParquetFile& file);

// Writes the rows collected and the footer. Returns `file.error`.
int parquet_finish(ParquetFile& file);

// Whether `text` is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_utf8(std::string_view text);

// The UTF-8 of the character whose code point is `byte` (as Latin-1 reads it).
std::string latin1_character(unsigned char byte);

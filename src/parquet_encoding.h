// The byte-level encodings of Parquet's pages: little-endian plain values and
// the run-length / bit-packed hybrid of definition levels and dictionary
// indices. Every number is written byte by byte, whatever the host's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Plain values, little-endian: INT32, INT64, DOUBLE (its IEEE 754 bits), and
// a BYTE_ARRAY as its 4-byte length and its bytes.
void put_le32(std::string& out, std::uint32_t v);
void put_le64(std::string& out, std::uint64_t v);
void put_plain_double(std::string& out, double v);
void put_plain_bytes(std::string& out, const char* bytes, std::size_t length);

// The bits needed for values up to `max` (0 for 0).
int bit_width(std::uint32_t max);

// Appends `count` values (each below 2^width, width 0 to 32) in the hybrid
// encoding, without a length before it: a value repeated 8 times or more is a
// run (header count << 1, the value in (width + 7) / 8 bytes), others go in
// bit-packed groups of 8 (header groups << 1 | 1, least significant bit
// first); only the last group is padded, with zeros. What remains when it is
// all one value is a run, however short.
void put_hybrid(std::string& out, const std::uint32_t* values, std::size_t count, int width);

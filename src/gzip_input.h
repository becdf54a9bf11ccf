// A source packed with gzip, unpacked as it is read: one member after the
// other, as zcat reads them, in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Whether bytes begin as gzip's do.
bool is_gzip_start(const unsigned char* bytes, std::size_t n);

struct GzipInput;
struct GzipDeleter {
    void operator()(GzipInput* gzip) const;
};
using GzipSource = std::unique_ptr<GzipInput, GzipDeleter>;

// Starts unpacking a gzip source whose first `n` bytes, read already, are
// `first`; the rest comes from `file`. Null when there is no memory for it.
GzipSource start_gzip(std::FILE* file, const unsigned char* first, std::size_t n);

// What a read of a gzip source ended with.
enum GzipResult : int {
    GZIP_OK = 0,         // bytes unpacked, or the end of the last member
    GZIP_READ_FAILED,    // the file could not be read; `error` tells why
    GZIP_DAMAGED,        // the data is not what gzip writes; `reason` tells how
    GZIP_CUT,            // the file ends inside a member
};

// Whether a read met data that gzip does not write, or a member whose check
// sum or length did not match: what was unpacked from that member before may
// be wrong, as zlib hands out its bytes before the check at the member's end.
bool gzip_damaged(const GzipInput& gzip);

// Where bytes after the last member that begin no member start, as an offset
// in the file; -1 when there are none. They are not read.
std::int64_t gzip_trailing_at(const GzipInput& gzip);

// Unpacks up to `n` bytes into `to`; `got` is how many, 0 only at the end or
// on a failure.
GzipResult gzip_read(GzipInput& gzip, unsigned char* to, std::size_t n, std::size_t& got, int& error,
                     const char*& reason);

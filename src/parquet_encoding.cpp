// Plain values and the run-length / bit-packed hybrid, as Parquet's encodings
// describe them.
#include "parquet_encoding.h"

#include <bit>

void put_le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_plain_double(std::string& out, double v) { put_le64(out, std::bit_cast<std::uint64_t>(v)); }

void put_plain_bytes(std::string& out, const char* bytes, std::size_t length) {
    put_le32(out, static_cast<std::uint32_t>(length));
    out.append(bytes, length);
}

int bit_width(std::uint32_t max) { return max == 0 ? 0 : 32 - std::countl_zero(max); }

namespace {

void put_uleb(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// How many values from `at` equal the one there.
std::size_t run_at(const std::uint32_t* values, std::size_t count, std::size_t at) {
    std::size_t end = at + 1;
    while (end < count && values[end] == values[at]) ++end;
    return end - at;
}

void put_run(std::string& out, std::uint32_t value, std::size_t length, int width) {
    put_uleb(out, static_cast<std::uint64_t>(length) << 1);
    for (int i = 0; i < (width + 7) / 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Groups of 8 values from `at`, `n` values in all (the last group padded).
void put_packed(std::string& out, const std::uint32_t* values, std::size_t at, std::size_t n, int width) {
    const std::size_t groups = (n + 7) / 8;
    put_uleb(out, (static_cast<std::uint64_t>(groups) << 1) | 1);
    // 8 values of any width fill whole bytes: `width` bytes a group, nothing left over.
    const std::size_t start = out.size();
    out.resize(start + groups * static_cast<std::size_t>(width));
    auto* p = reinterpret_cast<unsigned char*>(out.data() + start);
    std::uint64_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < groups * 8; ++i) {
        const std::uint64_t v = i < n ? values[at + i] : 0;
        bits |= v << held;
        held += width;
        while (held >= 8) {
            *p++ = static_cast<unsigned char>(bits & 0xFF);
            bits >>= 8;
            held -= 8;
        }
    }
}

}  // namespace

void put_hybrid(std::string& out, const std::uint32_t* values, std::size_t count, int width) {
    std::size_t at = 0;
    while (at < count) {
        const std::size_t run = run_at(values, count, at);
        if (run >= 8 || at + run == count) {
            put_run(out, values[at], run, width);
            at += run;
            continue;
        }
        // Bit-packed groups until a group boundary where a run of 8 begins.
        std::size_t end = at;
        do {
            end = end + 8 < count ? end + 8 : count;
        } while (end < count && run_at(values, count, end) < 8);
        put_packed(out, values, at, end - at, width);
        at = end;
    }
}

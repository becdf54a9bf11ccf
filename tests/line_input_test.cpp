// Tests of the source as lines: the text translation, line pieces, block
// boundaries and line numbers.
#include "line_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::string_literals;

// The lines of `bytes`, read from memory, or through a file, so that blocks
// are refilled part-way.
std::vector<std::string> lines_of(const std::string& bytes, bool through_a_file) {
    auto in = std::make_unique<SourceStream>();
    std::FILE* f = nullptr;
    if (through_a_file) {
        f = std::tmpfile();
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::rewind(f);
        source_from_file(*in, f);
    } else {
        source_from_memory(*in, bytes.data(), bytes.size());
    }
    std::vector<std::string> lines;
    Line line;
    while (read_line(*in, line)) lines.emplace_back(reinterpret_cast<const char*>(line.text), line.length);
    EXPECT_EQ(in->error, 0);
    if (f != nullptr) {
        EXPECT_EQ(std::fclose(f), 0);
    }
    return lines;
}

std::vector<std::string> lines_from_memory(const std::string& bytes) { return lines_of(bytes, false); }
std::vector<std::string> lines_from_file(const std::string& bytes) { return lines_of(bytes, true); }

std::string xs(std::size_t n) { return std::string(n, 'x'); }

TEST(ReadLine, TranslatesAndCutsLinesIntoPieces) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\n", {"a", "b"}},
        {"a\rb\n", {"a\rb"}},                   // a lone CR does not end a line
        {"a\r\r\nb", {"a\r", "b"}},             // CR CR LF reads as CR LF
        {"abc", {"abc"}},                       // the input ends part-way through a line
        {"abc\r", {"abc\r"}},                   // a CR as the last byte stays
        {"\n\n", {"", ""}},
        {"a\x1a" "b\nc\n", {"a"}},              // the first 0x1A ends the input
        {"\x1a\n", {}},
        {"a\r\x1a", {"a\r"}},
        {"a\0b\n"s, {"a\0b"s}},                 // NUL is read unchanged
        {xs(2046) + "\n", {xs(2046)}},
        {xs(2047) + "\n", {xs(2047), ""}},
        {xs(2048) + "\n", {xs(2047), "x"}},
        {xs(2046) + "\r\n", {xs(2046)}},
        {xs(2047) + "\r\n", {xs(2047), ""}},
        {xs(2046) + "\r\r\n", {xs(2046) + "\r", ""}},
        {xs(2047), {xs(2047)}},
        {xs(2048), {xs(2047), "x"}},
        {xs(4095), {xs(2047), xs(2047), "x"}},
        {xs(2047) + "\x1a", {xs(2047)}},
        {xs(3000) + "\x1a", {xs(2047), xs(953)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lines_from_memory(c.input), c.lines) << testing::PrintToString(c.input.substr(0, 40));
        EXPECT_EQ(lines_from_file(c.input), c.lines) << testing::PrintToString(c.input.substr(0, 40));
    }
}

TEST(ReadLine, BlockBoundariesChangeNothing) {
    // Awkward bytes at every position relative to the 64 KiB blocks.
    std::mt19937 random(7);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', ' ', '\0'};
    for (std::size_t line_length : {80u, 2045u, 2046u, 2047u, 2048u, 5000u}) {
        std::string bytes;
        while (bytes.size() < 3 * SOURCE_BLOCK + 100) {
            for (std::size_t i = 0; i < line_length; ++i) bytes += alphabet[random() % sizeof alphabet];
            bytes += "\r\n";
        }
        EXPECT_EQ(lines_from_file(bytes), lines_from_memory(bytes)) << line_length;
    }
}

TEST(ReadLine, CountsSourceLinesAcrossPieces) {
    // A piece tells whether its line goes on: a line of 2047 characters and
    // its LF make a full piece that goes on into an empty one.
    const std::string source = "a\r\n" + std::string(5000, 'x') + "\n" + std::string(2047, 'y') + "\nb";
    auto in = std::make_unique<SourceStream>();
    source_from_memory(*in, source.data(), source.size());
    Line line;
    std::vector<std::tuple<std::int64_t, std::int64_t, bool>> seen;
    while (read_line(*in, line)) seen.emplace_back(line.number, line.offset, line.continues);
    const std::vector<std::tuple<std::int64_t, std::int64_t, bool>> expected = {
        {1, 0, false}, {2, 0, true}, {2, 2047, true}, {2, 4094, false}, {3, 0, true}, {3, 2047, false}, {4, 0, false}};
    EXPECT_EQ(seen, expected);
}

TEST(MarkBlock, EveryWayMarksLineEndsAndCtrlZAsOneByOne) {
    // Blocks of every length near the 64-byte words, LFs and Ctrl-Zs anywhere.
    std::mt19937 random(9);
    std::vector<MarkBlock> ways;
    if (MarkBlock chosen = mark_block_for_this_cpu()) ways.push_back(chosen);
#ifdef QUORVA_X86_SIMD
    ways.push_back(mark_block_sse2);
#endif
#ifdef QUORVA_X86_AVX2
    if (cpu_has_avx2()) ways.push_back(mark_block_avx2);
#endif
#ifdef QUORVA_ARM_NEON
    ways.push_back(mark_block_neon);
#endif
    std::vector<unsigned char> text(AHEAD_BLOCK);
    std::vector<std::uint64_t> index(AHEAD_INDEX_WORDS);
    for (int round = 0; round < 400; ++round) {
        const std::size_t got = round < 200 ? static_cast<std::size_t>(round) : random() % AHEAD_BLOCK + 1;
        const bool with_ctrl_z = round % 3 == 0;
        for (std::size_t k = 0; k < got; ++k) {
            const auto byte = static_cast<unsigned char>(random());
            text[k] = random() % 5 == 0 ? '\n' : byte == 0x1A ? 'x' : byte;
        }
        if (with_ctrl_z && got > 0) text[random() % got] = 0x1A;
        for (auto way : ways) {
            AheadBlock block{text.data(), index.data(), got, 0, nullptr, !with_ctrl_z};
            way(block);
            EXPECT_EQ(block.flagged, with_ctrl_z && got > 0) << round;
            for (std::size_t k = 0; k < got; ++k)
                ASSERT_EQ((index[k / 64] >> (k % 64)) & 1u, text[k] == '\n' ? 1u : 0u) << round << " " << k;
            if (got % 64 != 0) {
                EXPECT_EQ(index[got / 64] >> (got % 64), 0u) << round;  // nothing marked past the text
            }
        }
    }
}

// Every piece of `bytes` read through a file, here or with the thread reading
// ahead, going back to a mark now and then as the page reader does; and what
// follows a Ctrl-Z.
struct ReadThrough {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t, bool>> pieces;
    AfterEndOfText after;
    bool ended_by_ctrl_z;
    int error;
};

ReadThrough read_through_file(const std::string& bytes, bool ahead) {
    ReadThrough seen{};
    auto in = std::make_unique<SourceStream>();
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::rewind(f);
    std::setvbuf(f, nullptr, _IONBF, 0);
    source_from_file(*in, f);
    EXPECT_EQ(source_fill(*in), 0);
    if (ahead) {
        EXPECT_TRUE(read_ahead(*in));
    }
    Line line;
    for (int n = 1; read_line(*in, line); ++n) {
        seen.pieces.emplace_back(std::string(reinterpret_cast<const char*>(line.text), line.length), line.number,
                                 line.offset, line.continues);
        if (n % 97 == 0) set_mark(*in);
        if (n % 97 == 60 && back_to_mark(*in)) {
            // Read again up to here from the mark: the same pieces.
            seen.pieces.emplace_back("back", 0, 0, false);
            clear_mark(*in);
        }
    }
    seen.ended_by_ctrl_z = after_end_of_text(*in, seen.after);
    seen.error = in->error;
    in.reset();  // the thread stops before the file is closed
    EXPECT_EQ(std::fclose(f), 0);
    return seen;
}

TEST(ReadAhead, ServesWhatReadingHereServes) {
    std::mt19937 random(11);
    const char alphabet[] = {'a', '7', '.', '\r', '\n', ' ', '\0', '\n'};
    std::vector<std::string> sources;
    for (std::size_t line_length : {69u, 2046u, 2047u, 6000u}) {
        std::string bytes;
        while (bytes.size() < 5 * AHEAD_BLOCK + 1234) {
            for (std::size_t i = 0; i < line_length; ++i) bytes += alphabet[random() % sizeof alphabet];
            bytes += "\r\n";
        }
        sources.push_back(bytes);
    }
    // A Ctrl-Z two blocks on, text and lines after it.
    std::string ended = sources[0];
    ended[2 * AHEAD_BLOCK + 17] = '\x1a';
    sources.push_back(ended);
    sources.push_back(std::string(SOURCE_BLOCK - 3, 'x') + "\r\n\n");  // all in the first block
    for (const std::string& bytes : sources) {
        ReadThrough here = read_through_file(bytes, false);
        ReadThrough ahead = read_through_file(bytes, true);
        EXPECT_EQ(ahead.pieces, here.pieces) << bytes.size();
        EXPECT_EQ(ahead.ended_by_ctrl_z, here.ended_by_ctrl_z);
        EXPECT_EQ(std::tie(ahead.after.line, ahead.after.bytes, ahead.after.lines, ahead.after.text),
                  std::tie(here.after.line, here.after.bytes, here.after.lines, here.after.text));
        EXPECT_EQ(ahead.error, 0);
        EXPECT_EQ(here.error, 0);
    }
}

TEST(ReadAhead, StopsWhenTheReaderGoesPartWay) {
    // The reader takes two lines and goes: the thread, blocks ahead, is
    // stopped and waited for.
    const std::string bytes(4 * AHEAD_BLOCK, '\n');
    auto in = std::make_unique<SourceStream>();
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::rewind(f);
    source_from_file(*in, f);
    ASSERT_EQ(source_fill(*in), 0);
    ASSERT_TRUE(read_ahead(*in));
    Line line;
    EXPECT_TRUE(read_line(*in, line));
    EXPECT_TRUE(read_line(*in, line));
    EXPECT_EQ(line.number, 2);
    // Set up again from the start, as a file probed first is read again.
    std::rewind(f);
    source_from_file(*in, f);
    ASSERT_EQ(source_fill(*in), 0);
    EXPECT_TRUE(read_line(*in, line));
    EXPECT_EQ(line.number, 1);
    in.reset();
    EXPECT_EQ(std::fclose(f), 0);
}

}  // namespace

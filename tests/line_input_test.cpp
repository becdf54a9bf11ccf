// Tests of the source as lines: the text translation, line pieces, block
// boundaries and line numbers.
#include "line_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "test_source.h"

namespace {

using namespace std::string_literals;

// The lines of `bytes`, read from memory, or through a file, so that blocks
// are refilled part-way.
std::vector<std::string> lines_of(const std::string& bytes, bool through_a_file) {
    TestSource source(bytes, through_a_file);
    std::vector<std::string> lines;
    Line line;
    while (read_line(*source.in, line)) lines.emplace_back(reinterpret_cast<const char*>(line.text), line.length);
    EXPECT_EQ(source.in->error, 0);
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

// Every piece of `bytes` read from memory or through a file in blocks, going
// back to a mark now and then as the page reader does; and what follows a
// Ctrl-Z.
struct ReadThrough {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t, bool>> pieces;
    AfterEndOfText after;
    bool ended_by_ctrl_z;
    int error;
    std::uint64_t bytes_read;
};

// `told_size`: the size a file is said to have had when it was opened, -1 for none.
ReadThrough read_through(const std::string& bytes, bool through_a_file, std::int64_t told_size = -1) {
    ReadThrough seen{};
    TestSource source(bytes, through_a_file);
    SourceStream* in = source.in.get();
    if (through_a_file) {
        std::setvbuf(source.file, nullptr, _IONBF, 0);
        if (told_size >= 0) source_size_known(*in, told_size);
        EXPECT_EQ(source_fill(*in), 0);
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
    seen.bytes_read = in->bytes_read;
    return seen;
}

TEST(ReadLine, MarksAndTheTextAfterACtrlZAreTheSameThroughBlocks) {
    std::mt19937 random(11);
    const char alphabet[] = {'a', '7', '.', '\r', '\n', ' ', '\0', '\n'};
    std::vector<std::string> sources;
    for (std::size_t line_length : {69u, 2046u, 2047u, 6000u}) {
        std::string bytes;
        while (bytes.size() < 10 * SOURCE_BLOCK + 1234) {
            for (std::size_t i = 0; i < line_length; ++i) bytes += alphabet[random() % sizeof alphabet];
            bytes += "\r\n";
        }
        sources.push_back(bytes);
    }
    // A Ctrl-Z four blocks on, text and lines after it.
    std::string ended = sources[0];
    ended[4 * SOURCE_BLOCK + 17] = '\x1a';
    sources.push_back(ended);
    sources.push_back(std::string(SOURCE_BLOCK - 3, 'x') + "\r\n\n");  // all in the first block
    for (const std::string& bytes : sources) {
        ReadThrough memory = read_through(bytes, false);
        // Read to its end, or to the size it is known to have: the same.
        for (std::int64_t told : {std::int64_t{-1}, static_cast<std::int64_t>(bytes.size())}) {
            ReadThrough file = read_through(bytes, true, told);
            EXPECT_EQ(file.pieces, memory.pieces) << bytes.size();
            EXPECT_EQ(file.ended_by_ctrl_z, memory.ended_by_ctrl_z);
            EXPECT_EQ(std::tie(file.after.line, file.after.bytes, file.after.lines, file.after.text),
                      std::tie(memory.after.line, memory.after.bytes, memory.after.lines, memory.after.text));
            EXPECT_EQ(file.error, 0);
        }
        EXPECT_EQ(memory.error, 0);
    }
}

TEST(ReadLine, AFileOfKnownSizeIsReadAsItWasOpened) {
    // Sizes around the first read, a block's end and the two bytes that tell gzip.
    std::mt19937 random(5);
    const char alphabet[] = {'a', '7', '\r', '\n', ' '};
    std::string bytes;
    while (bytes.size() < 3 * SOURCE_BLOCK) bytes += alphabet[random() % sizeof alphabet];
    for (std::size_t opened : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4341},
                               SOURCE_BLOCK - 1, SOURCE_BLOCK, SOURCE_BLOCK + 1, 2 * SOURCE_BLOCK + 77}) {
        // Grown since it was opened: read as it was then.
        const std::string then = bytes.substr(0, opened);
        ReadThrough grown = read_through(bytes, true, static_cast<std::int64_t>(opened));
        EXPECT_EQ(grown.pieces, read_through(then, false).pieces) << opened;
        EXPECT_EQ(grown.bytes_read, opened);
        // Cut since: read to its end, and the bytes read tell that it was cut.
        ReadThrough cut = read_through(then, true, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(cut.pieces, read_through(then, false).pieces) << opened;
        EXPECT_EQ(cut.bytes_read, opened);
        EXPECT_EQ(cut.error, 0);
    }
}

}  // namespace

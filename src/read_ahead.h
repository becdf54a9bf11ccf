// Reading ahead on a second thread: the next blocks of a source are read (and
// unpacked) while the one before is converted, so that the kernel's copy and
// the conversion run side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The bytes a block read ahead holds at most.
constexpr std::size_t AHEAD_BLOCK = 128 * 1024;
// Blocks in turn: the one being converted and two read ahead.
constexpr int AHEAD_SLOTS = 3;

// The words of a block's index: a bit for each of its bytes.
constexpr std::size_t AHEAD_INDEX_WORDS = AHEAD_BLOCK / 64;

// One block as the thread read it. `text` has `room` bytes free before it
// (what start_read_ahead was asked for), where the text kept from the block
// before can go, so that a line never lies across two blocks.
struct AheadBlock {
    unsigned char* text;
    std::uint64_t* index;  // AHEAD_INDEX_WORDS words for what the read marks in the text
    std::size_t got;       // 0 at the end of the input or on a failure
    int error;             // errno of a failed read, 0 when none failed
    const char* failure;   // null when nothing more is known
    bool flagged;          // what the read says of the text as a whole
};

// Reads up to AHEAD_BLOCK bytes into `block.text` for the thread and sets
// `got` (0 at the end, or on a failure, told by `error`, an errno, and
// `failure`, what is wrong beyond it, or null). While the bytes are at hand it
// may mark them in `block.index` and set `flagged`: the line layer marks the
// line ends and flags a Ctrl-Z. `context` is what start_read_ahead was given.
using BlockRead = void (*)(void* context, AheadBlock& block);

struct ReadAhead;
struct ReadAheadDeleter {
    void operator()(ReadAhead* ahead) const;  // stops the thread and waits for it
};
using ReadAheadHandle = std::unique_ptr<ReadAhead, ReadAheadDeleter>;

// Starts a thread that calls `read` with `context` block after block until it
// gives 0. Null when there is no memory or no thread for it: the caller then
// reads on its own. `read` and `context` belong to the thread until the handle
// is reset; the thread reads no further than AHEAD_SLOTS - 1 blocks past the
// one the caller holds.
ReadAheadHandle start_read_ahead(BlockRead read, void* context, std::size_t room);

// Waits for the next block. The block taken before stays untouched until
// release_previous_block, so that its text can be copied into the new block's
// room. After the block that ends the input (got 0), gives it again.
AheadBlock next_block(ReadAhead& ahead);
void release_previous_block(ReadAhead& ahead);

// Writing behind on a second thread: the target's full blocks are written
// while the records after them are made, each block one write as before.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

// Blocks handed over and not yet written, at most.
constexpr int BEHIND_SLOTS = 8;
// The largest block handed over.
constexpr std::size_t BEHIND_BLOCK = 4096;

struct WriteBehind;
struct WriteBehindDeleter {
    void operator()(WriteBehind* behind) const;  // waits for the blocks handed over, and stops the thread
};
using WriteBehindHandle = std::unique_ptr<WriteBehind, WriteBehindDeleter>;

// Starts a thread that writes the blocks handed over to `file` (unbuffered,
// a regular file, which it does not close), in order. Null when there is no
// memory or no thread for it: the caller then writes on its own.
WriteBehindHandle start_write_behind(std::FILE* file);

// Hands over `n` bytes (at most BEHIND_BLOCK) to be written after those
// before. Returns 0, or the errno of the first write that failed so far:
// nothing after it is written.
int write_behind(WriteBehind& behind, const char* bytes, std::size_t n);

// Waits until every block handed over is written. Returns 0, or the errno of
// the first write that failed.
int finish_writing_behind(WriteBehind& behind);

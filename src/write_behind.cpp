// Writing behind on a second thread: a ring of blocks, filled in turn by the
// writer of the records and written in the same turn by the thread. After a
// failed write the thread writes nothing more, so the target holds what it
// would hold had the blocks been written one by one as they were made.
#include "write_behind.h"

#include "helper_thread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

struct WriteBehind {
    std::FILE* file;
    char blocks[BEHIND_SLOTS][BEHIND_BLOCK];
    std::size_t lengths[BEHIND_SLOTS];
    std::atomic<std::uint64_t> handed{0};   // blocks handed over so far
    std::atomic<std::uint64_t> written{0};  // blocks the thread is done with (written, or dropped after a failure)
    std::atomic<int> error{0};              // errno of the first failed write
    bool stop = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

namespace {

void write_blocks(WriteBehind& behind) {
    for (std::uint64_t next = 0;; ++next) {
        auto ready = [&] { return behind.handed.load(std::memory_order_acquire) > next; };
        if (!spin_for(ready)) {
            std::unique_lock<std::mutex> guard(behind.lock);
            behind.changed.wait(guard, [&] { return behind.stop || ready(); });
            if (!ready()) return;  // stopped, and every block handed over is written
        }
        const int slot = static_cast<int>(next % BEHIND_SLOTS);
        if (behind.error.load(std::memory_order_relaxed) == 0) {
            errno = 0;
            const std::size_t n = behind.lengths[slot];
            if (std::fwrite(behind.blocks[slot], 1, n, behind.file) != n)
                behind.error.store(errno != 0 ? errno : EIO, std::memory_order_release);
        }
        {
            std::lock_guard<std::mutex> guard(behind.lock);
            behind.written.store(next + 1, std::memory_order_release);
        }
        behind.changed.notify_all();
    }
}

}  // namespace

void WriteBehindDeleter::operator()(WriteBehind* behind) const {
    // The thread writes what was handed over (at most BEHIND_SLOTS blocks, to
    // a regular file) and ends.
    stop_and_join(*behind);
    delete behind;
}

WriteBehindHandle start_write_behind(std::FILE* file) {
    WriteBehindHandle behind(new (std::nothrow) WriteBehind);
    if (!behind) return nullptr;
    behind->file = file;
    try {
        behind->thread = std::thread(write_blocks, std::ref(*behind));
    } catch (const std::system_error&) {
        return nullptr;  // no thread to be had: the caller writes on its own
    }
    return behind;
}

int write_behind(WriteBehind& behind, const char* bytes, std::size_t n) {
    if (int error = behind.error.load(std::memory_order_acquire); error != 0) return error;
    const std::uint64_t handed = behind.handed.load(std::memory_order_relaxed);
    // A slot is free when the block it held is written.
    auto free = [&] { return handed - behind.written.load(std::memory_order_acquire) < BEHIND_SLOTS; };
    if (!spin_for(free)) {
        std::unique_lock<std::mutex> guard(behind.lock);
        behind.changed.wait(guard, free);
    }
    const int slot = static_cast<int>(handed % BEHIND_SLOTS);
    std::memcpy(behind.blocks[slot], bytes, n);
    behind.lengths[slot] = n;
    {
        std::lock_guard<std::mutex> guard(behind.lock);
        behind.handed.store(handed + 1, std::memory_order_release);
    }
    behind.changed.notify_all();
    return 0;
}

int finish_writing_behind(WriteBehind& behind) {
    const std::uint64_t handed = behind.handed.load(std::memory_order_relaxed);
    auto done = [&] { return behind.written.load(std::memory_order_acquire) == handed; };
    if (!spin_for(done)) {
        std::unique_lock<std::mutex> guard(behind.lock);
        behind.changed.wait(guard, done);
    }
    return behind.error.load(std::memory_order_acquire);
}

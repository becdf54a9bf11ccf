// Reading ahead on a second thread. The blocks go round a ring: the thread
// fills free ones in turn, the reader takes them in the same turn, holds the
// one it converts and the one before (whose last text it copies) and frees
// the older ones. Nothing else is shared: the slots' states change under the
// lock, and are read without it while a thread spins for one.
#include "read_ahead.h"

#include "helper_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

enum SlotState : int { SLOT_FREE = 0, SLOT_FILLED = 1, SLOT_HELD = 2 };

}  // namespace

struct ReadAhead {
    BlockRead read;
    void* context;
    std::size_t room;
    std::unique_ptr<unsigned char[]> memory;  // the slots; pages never written cost no memory
    std::unique_ptr<std::uint64_t[]> index;   // each slot's index
    AheadBlock blocks[AHEAD_SLOTS];
    std::atomic<int> state[AHEAD_SLOTS];
    int fill_next = 0;   // the thread's next slot
    int take_next = 0;   // the reader's next slot
    int current = -1;    // the slot the reader converts
    int previous = -1;   // the one before it, until released
    bool stop = false;   // the reader wants no more
    bool ended = false;  // the reader took the block that ends the input
    AheadBlock end;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

namespace {

// Whether `slot` is in `state`, without the lock.
bool slot_is(const std::atomic<int>& slot, int state) { return slot.load(std::memory_order_acquire) == state; }

void read_blocks(ReadAhead& ahead) {
    for (;;) {
        int slot;
        spin_for([&] { return slot_is(ahead.state[ahead.fill_next], SLOT_FREE); });
        {
            std::unique_lock<std::mutex> guard(ahead.lock);
            ahead.changed.wait(guard, [&] { return ahead.stop || ahead.state[ahead.fill_next] == SLOT_FREE; });
            if (ahead.stop) return;
            slot = ahead.fill_next;
        }
        // One read a block, as the reader reads on its own: a failure then
        // loses the same text either way.
        std::uint64_t* index = ahead.index.get() + static_cast<std::size_t>(slot) * AHEAD_INDEX_WORDS;
        AheadBlock block{ahead.memory.get() + static_cast<std::size_t>(slot) * (ahead.room + AHEAD_BLOCK) + ahead.room,
                         index, 0, 0, nullptr, false};
        ahead.read(ahead.context, block);
        {
            std::lock_guard<std::mutex> guard(ahead.lock);
            ahead.blocks[slot] = block;
            ahead.state[slot] = SLOT_FILLED;
            ahead.fill_next = (slot + 1) % AHEAD_SLOTS;
        }
        ahead.changed.notify_all();
        if (block.got == 0 || block.error != 0) return;
    }
}

// Frees the slot held before the current one. The lock is held.
bool free_previous(ReadAhead& ahead) {
    if (ahead.previous < 0) return false;
    ahead.state[ahead.previous] = SLOT_FREE;
    ahead.previous = -1;
    return true;
}

}  // namespace

void ReadAheadDeleter::operator()(ReadAhead* ahead) const {
    stop_and_join(*ahead);  // within one read: the thread reads regular files only
    delete ahead;
}

ReadAheadHandle start_read_ahead(BlockRead read, void* context, std::size_t room) {
    ReadAheadHandle ahead(new (std::nothrow) ReadAhead);
    if (!ahead) return nullptr;
    ahead->read = read;
    ahead->context = context;
    ahead->room = room;
    // Not value-initialised: a page of it is taken only when written.
    ahead->memory.reset(new (std::nothrow) unsigned char[AHEAD_SLOTS * (room + AHEAD_BLOCK)]);
    ahead->index.reset(new (std::nothrow) std::uint64_t[AHEAD_SLOTS * AHEAD_INDEX_WORDS]);
    if (!ahead->memory || !ahead->index) return nullptr;
    for (std::atomic<int>& s : ahead->state) s = SLOT_FREE;
    try {
        ahead->thread = std::thread(read_blocks, std::ref(*ahead));
    } catch (const std::system_error&) {
        return nullptr;  // no thread to be had: the caller reads on its own
    }
    return ahead;
}

AheadBlock next_block(ReadAhead& ahead) {
    if (!ahead.ended) spin_for([&] { return slot_is(ahead.state[ahead.take_next], SLOT_FILLED); });
    std::unique_lock<std::mutex> guard(ahead.lock);
    if (ahead.ended) return ahead.end;
    bool freed = free_previous(ahead);
    const int slot = ahead.take_next;
    if (freed) ahead.changed.notify_all();
    ahead.changed.wait(guard, [&] { return ahead.state[slot] == SLOT_FILLED; });
    ahead.state[slot] = SLOT_HELD;
    ahead.previous = ahead.current;
    ahead.current = slot;
    ahead.take_next = (slot + 1) % AHEAD_SLOTS;
    const AheadBlock block = ahead.blocks[slot];
    if (block.got == 0 || block.error != 0) {
        ahead.ended = true;
        ahead.end = block;
    }
    return block;
}

void release_previous_block(ReadAhead& ahead) {
    bool freed;
    {
        std::lock_guard<std::mutex> guard(ahead.lock);
        freed = free_previous(ahead);
    }
    if (freed) ahead.changed.notify_all();
}

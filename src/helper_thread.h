// What the threads that read ahead and write behind share: how one waits for
// the other, and how the converting thread stops one.
#pragma once

#include <chrono>
#include <mutex>

// Waits up to 50 µs without sleeping for `ready()`: waking a sleeping thread
// takes longer than a block takes to read, convert or write. Returns whether
// it came; the caller then sleeps on its condition variable for it.
template <typename Ready>
bool spin_for(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int i = 0; !ready(); ++i)
        if ((i & 255) == 255 && std::chrono::steady_clock::now() > until) return false;
    return true;
}

// Sets the `stop` of a helper (its `lock`, `changed` and `thread` beside it),
// wakes it and waits for it to end.
template <typename Helper>
void stop_and_join(Helper& helper) {
    {
        std::lock_guard<std::mutex> guard(helper.lock);
        helper.stop = true;
    }
    helper.changed.notify_all();
    if (helper.thread.joinable()) helper.thread.join();
}

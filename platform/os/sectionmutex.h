#pragma once
// A critical section of the process (the engine's shared files and file
// list, the lock table): a mutex the thread that holds it may take again
// (every take given back by one release). A take and its release are a few
// instructions in line while no other thread wants the section; a thread
// that has to wait sleeps on the state word until the holder's last release
// wakes it.
//
// Lockable: std::lock_guard and std::unique_lock take it.
#include <atomic>
#include <cstdint>

namespace platform::os {

class SectionMutex {
public:
    SectionMutex() = default;
    SectionMutex(const SectionMutex&) = delete;
    SectionMutex& operator=(const SectionMutex&) = delete;

    void lock() {
        const void* self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        int expected = Free;
        if (!state_.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed))
            Wait(expected);
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    bool try_lock() {
        const void* self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        int expected = Free;
        if (!state_.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }

    // Only by the holding thread.
    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(nullptr, std::memory_order_relaxed);
        if (state_.exchange(Free, std::memory_order_release) == Awaited) state_.notify_one();
    }

private:
    // Free, held, or held with a thread that may sleep on it.
    static constexpr int Free = 0;
    static constexpr int Held = 1;
    static constexpr int Awaited = 2;

    // A thread's mark: the address of a value of its own, the same for as
    // long as the thread lives and no other living thread's.
    static const void* Self() {
        static thread_local const char mark = 0;
        return &mark;
    }

    // The slow way in: the state is marked awaited (so that the release
    // wakes a sleeper), and the thread sleeps until it finds it free.
    void Wait(int seen) {
        if (seen != Awaited) seen = state_.exchange(Awaited, std::memory_order_acquire);
        while (seen != Free) {
            state_.wait(Awaited, std::memory_order_relaxed);
            seen = state_.exchange(Awaited, std::memory_order_acquire);
        }
    }

    std::atomic<int> state_{Free};
    // The holding thread's mark (read by others only to tell that it is not
    // theirs), and its count of takes; the count is touched only by it.
    std::atomic<const void*> owner_{nullptr};
    uint32_t depth_ = 0;
};

}  // namespace platform::os

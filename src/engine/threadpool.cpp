#include "engine/threadpool.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdlib>

namespace vesper {

namespace {
// How long a thread watches before it sleeps: longer than a render takes to plot one
// block of pixels and post the next, shorter than anyone would notice spent.
constexpr auto kWatch = std::chrono::microseconds(50);
// Address space kept free when threads are started (a render's lists and a PNG's bands).
constexpr std::size_t kHeadroom = std::size_t{64} << 20;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() holds or the watch is over; true when done() holds.
template <class Done>
bool watch(Done done) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + kWatch;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            relax();
        }
        if (Clock::now() > until) return done();
    }
}

// Whether the address space holds the stacks of `threads` more threads and the program's
// own buffers beside them, looked at once.
bool roomForStacks(int threads) {
    std::size_t stack = std::size_t{8} << 20;
#if defined(__GLIBC__)
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
#endif
    void* room = std::malloc(kHeadroom + static_cast<std::size_t>(threads) * (stack + (1 << 16)));
    std::free(room);
    return room != nullptr;
}
}  // namespace

ThreadPool::ThreadPool(int threads) {
    assert(threads >= 1 && threads < (1 << 16));
    // Where there is room for them all, each thread need not look for its own: every look
    // maps and unmaps the room, and the unmapping stops the threads already running.
    const bool roomForAll = roomForStacks(threads - 1);
    try {
        workers_.reserve(static_cast<std::size_t>(threads - 1));
        for (int i = 1; i < threads; ++i) {
            // Under an address-space limit every stack takes megabytes of it: a thread is
            // started only while room for the program's own buffers is left beside it.
            if (!roomForAll) {
                void* room = std::malloc(kHeadroom);
                if (room == nullptr) break;
                std::free(room);
            }
            workers_.emplace_back([this, i] { workerLoop(i); });
        }
    } catch (const std::exception&) {
        // A thread the system cannot start (no memory left for its stack) is left out:
        // jobs take shares of what is left, so fewer threads do the same work.
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ThreadPool::run(int count, std::function<void(int)> job) {
    post(count, std::move(job));
    wait();
}

void ThreadPool::post(int count, std::function<void(int)> job) {
    assert(count >= 1);
    count = std::min(count, threads());
    assert(pending_.load() == 0 && !job_);
    job_ = std::move(job);
    pending_.store(count - 1);
    const uint64_t posted = (ticket_.load() >> 16) + 1;
    ticket_.store(posted << 16 | static_cast<uint64_t>(count));  // publishes job_
    if (count > 1 && sleepers_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
}

void ThreadPool::wait() {
    if (!job_) return;  // nothing posted, or already waited for
    std::exception_ptr failure;
    try {
        job_(0);
    } catch (...) {
        failure = std::current_exception();
    }
    // The workers read job_ until they are through, even when the caller's part failed.
    if (!watch([this] { return pending_.load() == 0; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return pending_.load() == 0; });
    }
    job_ = nullptr;
    if (!failure) std::swap(failure, failure_);
    failure_ = nullptr;
    if (failure) std::rethrow_exception(failure);
}

void ThreadPool::workerLoop(int index) {
    uint64_t seen = 0;
    for (;;) {
        if (!watch([&] { return ticket_.load() != seen || closing_.load(); })) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepers_.fetch_add(1);
            wake_.wait(lock, [&] { return closing_.load() || ticket_.load() != seen; });
            sleepers_.fetch_sub(1);
        }
        if (closing_.load()) return;
        // A job this worker is not part of may be followed by the next at any time; one
        // it is part of cannot end, nor job_ change, until it is through.
        seen = ticket_.load();
        if (index >= static_cast<int>(seen & 0xFFFF)) continue;
        try {
            job_(index);
        } catch (...) {
            // Out of a thread an exception would end the process; the caller gets it.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
        if (pending_.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.notify_one();
        }
    }
}

}  // namespace vesper

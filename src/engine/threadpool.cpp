#include "engine/threadpool.h"

#include <cassert>

namespace vesper {

ThreadPool::ThreadPool(int threads) {
    assert(threads >= 1);
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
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
    assert(count >= 1 && count <= threads());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        assert(!job_);
        job_ = std::move(job);
        jobThreads_ = count;
        pending_ = count - 1;
        ++generation_;
    }
    if (count > 1) wake_.notify_all();
}

void ThreadPool::wait() {
    // The workers only read job_ while pending_ counts them, so the caller may too.
    job_(0);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
}

void ThreadPool::workerLoop(int index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || generation_ != seen; });
        if (closing_) return;
        seen = generation_;
        if (index >= jobThreads_) continue;
        lock.unlock();
        job_(index);
        lock.lock();
        if (--pending_ == 0) finished_.notify_one();
    }
}

}  // namespace vesper

// A fixed set of worker threads, started once, that run one job on several threads at a
// time. The caller takes part as thread 0 and gets control back when all are through.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesper {

class ThreadPool {
public:
    explicit ThreadPool(int threads);  // threads in all, the caller's included (1 or more)
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    // Calls job(i) for i = 0 .. count - 1 (count at most threads()), each on its own
    // thread, job(0) on the caller's; returns when every call has returned.
    void run(int count, std::function<void(int)> job);
    // The same in two halves: post starts job(1) .. job(count - 1) on the workers and
    // returns at once; wait calls job(0) and returns when all are through. One job at a
    // time: every post is followed by its wait.
    void post(int count, std::function<void(int)> job);
    void wait();

private:
    void workerLoop(int index);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;      // a job was posted, or the pool is closing
    std::condition_variable finished_;  // the last worker of a job is through
    std::function<void(int)> job_;
    int jobThreads_ = 0;       // threads the current job runs on
    int pending_ = 0;          // workers of the current job still running it
    uint64_t generation_ = 0;  // counts posted jobs
    bool closing_ = false;
};

}  // namespace vesper

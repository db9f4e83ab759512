// A fixed set of worker threads, started once, that run one job on several threads at a
// time. The caller takes part as thread 0 and gets control back when all are through.
//
// Renders post many small jobs in quick succession, so a worker that has finished one
// watches for the next for a short while before it sleeps, and the caller watches for
// the end of its job before it sleeps: waking a sleeping thread costs more than many
// small jobs take.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesper {

class ThreadPool {
public:
    // Threads in all, the caller's included (1 or more). When the system cannot start
    // that many (too little memory for their stacks), the pool has those it could start.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    // Calls job(i) for i = 0 .. count - 1 (count cut to threads()), each on its own
    // thread, job(0) on the caller's; returns when every call has returned. An exception
    // thrown by a call is thrown again here, on the caller's thread, once all are through.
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
    std::function<void(int)> job_;      // written only while no worker runs
    std::exception_ptr failure_;        // the first exception a worker's call threw
    std::atomic<int> pending_{0};       // workers of the current job still running it
    // The number of jobs posted (above the low 16 bits) and the threads the latest runs
    // on (the low 16 bits), in one word so that a worker reads the two together.
    std::atomic<uint64_t> ticket_{0};
    std::atomic<int> sleepers_{0};  // workers asleep on wake_
    std::atomic<bool> closing_{false};
};

}  // namespace vesper

// The thread pool under many small jobs of changing width, posted back to back as a
// render does: every thread of a job runs it exactly once, and no other thread does; an
// exception thrown in a job comes back to the caller.
#include "engine/threadpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace vesper {
namespace {

TEST(ThreadPool, EveryThreadOfEveryJobRunsItOnce) {
    ThreadPool pool(6);
    ASSERT_EQ(pool.threads(), 6);
    std::vector<std::atomic<int>> runs(6);
    for (int job = 0; job < 20000; ++job) {
        const int count = 1 + (job * 7 + job / 3) % 6;  // widths vary from job to job
        for (auto& r : runs) r = 0;
        if (job % 2 == 0) {
            pool.run(count, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); });
        } else {
            pool.post(count, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); });
            pool.wait();
        }
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), i < count ? 1 : 0)
                << "job " << job << " on " << count << " threads, thread " << i;
        }
    }
}

// A call that throws, on the caller's thread or a worker's: the others still run to the
// end, the exception reaches the caller of run, and the pool goes on taking jobs.
TEST(ThreadPool, AnExceptionInACallReachesTheCaller) {
    ThreadPool pool(4);
    for (int thrower : {0, 1, 3}) {
        std::atomic<int> others{0};
        EXPECT_THROW(pool.run(4,
                              [&](int i) {
                                  if (i == thrower) throw std::bad_alloc();
                                  others.fetch_add(1);
                              }),
                     std::bad_alloc)
            << "thrown on thread " << thrower;
        EXPECT_EQ(others.load(), 3);
        std::atomic<int> runs{0};
        pool.run(4, [&](int) { runs.fetch_add(1); });
        EXPECT_EQ(runs.load(), 4);
    }
}

// The engine lends its pool to other work: each call once, on threads of its own, the
// first on the caller's, as many as the engine's threads allow.
TEST(ThreadPool, TheEngineLendsItsThreads) {
    for (int threads : {1, 3, 5}) {
        Engine engine;
        engine.setThreads(threads);
        for (int count : {1, 4, 9}) {
            std::mutex mutex;
            std::multiset<int> calls;
            std::set<std::thread::id> ids;
            bool firstHere = false;
            const std::thread::id caller = std::this_thread::get_id();
            engine.runOnThreads(count, [&](int i) {
                std::lock_guard<std::mutex> lock(mutex);
                calls.insert(i);
                ids.insert(std::this_thread::get_id());
                if (i == 0) firstHere = std::this_thread::get_id() == caller;
            });
            const int wanted = std::min(count, threads);
            std::multiset<int> expected;
            for (int i = 0; i < wanted; ++i) expected.insert(i);
            EXPECT_EQ(calls, expected) << count << " asked of " << threads << " threads";
            EXPECT_EQ(ids.size(), static_cast<std::size_t>(wanted));
            EXPECT_TRUE(firstHere);
        }
        EXPECT_THROW(engine.runOnThreads(threads, [](int) { throw std::bad_alloc(); }),
                     std::bad_alloc);
    }
}

}  // namespace
}  // namespace vesper

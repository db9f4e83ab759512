// The thread pool under many small jobs of changing width, posted back to back as a
// render does: every thread of a job runs it exactly once, and no other thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "engine/threadpool.h"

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

}  // namespace
}  // namespace vesper

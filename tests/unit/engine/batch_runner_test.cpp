// The batch runner's sharing of slow pixels (the deep path's): however few a batch or
// a stream holds, they are spread over the threads instead of left to the caller, as
// cheap pixels are, and every colour still lands in its place; and what a stream's
// waitFor, readyFor and streamHas vouch for.
#include "engine/batch_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace vesper {
namespace {

// The threads that ran the loop. Each run waits for a second thread to join before it
// takes pixels (or gives up after a while, so that a runner that keeps them all on one
// thread fails instead of hanging), so one thread cannot drain the batch alone.
struct Meeting {
    bool wait = true;
    mutable std::mutex lock;
    mutable std::set<std::thread::id> threads;
    std::size_t joined() const {
        std::lock_guard<std::mutex> g(lock);
        return threads.size();
    }
};

void meetThenRun(const KernelParams& params, const KernelIo& io) {
    const Meeting& m = *static_cast<const Meeting*>(params.deep);
    {
        std::lock_guard<std::mutex> g(m.lock);
        m.threads.insert(std::this_thread::get_id());
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m.wait && m.joined() < 2 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::size_t first = 0;
    while (const std::size_t n = io.fetch(io.context, &first)) {
        std::vector<KernelOut> out(n);
        for (std::size_t j = 0; j < n; ++j) {
            // A count by the pixel's column, coloured by the engine's count colours.
            out[j] = KernelOut{};
            out[j].n = params.batch[first + j].x;
            out[j].index = static_cast<uint32_t>(first + j);
        }
        io.finish(io.context, out.data(), n);
    }
}

// The colours of `count` pixels, a batch or a stream, as `work` computes them on four
// threads; with `meeting` the threads that ran the loop.
std::vector<int16_t> colours(bool stream, std::size_t count, bool slow, Meeting& meeting) {
    Engine engine;
    BatchWork work;
    work.run = &meetThenRun;
    work.params.deep = &meeting;
    work.slowPixels = slow;
    std::vector<PixelPos> pixels;
    for (std::size_t i = 0; i < count; ++i) pixels.push_back({static_cast<int16_t>(i), 0});
    std::vector<int16_t> out(count, -1);
    BatchRunner runner;
    runner.setThreads(4);
    if (stream) {
        runner.startStream(engine, work, pixels.data(), count, out.data());
        runner.waitFor(count - 1);
    } else {
        runner.startBatch(engine, work, pixels.data(), count, out.data(), nullptr);
    }
    runner.finish();
    return out;
}

TEST(BatchRunner, SlowPixelsAreSharedHoweverFewThereAre) {
    struct Case {
        bool stream;
        std::size_t count;
    };
    // A stream goes to the pool from two stretches on.
    for (const Case c : {Case{false, 2}, Case{false, 8}, Case{false, 40}, Case{true, 40}}) {
        SCOPED_TRACE(testing::Message() << (c.stream ? "stream" : "batch") << " of " << c.count);
        Meeting alone;
        alone.wait = false;
        const std::vector<int16_t> expected = colours(c.stream, c.count, false, alone);
        Meeting meeting;
        EXPECT_EQ(colours(c.stream, c.count, true, meeting), expected);
        EXPECT_GE(meeting.joined(), 2u);
    }
}

// A loop whose run that holds the stream's first pixel takes a while on a pool thread.
void holdFirstPixel(const KernelParams& params, const KernelIo& io) {
    const std::thread::id caller = *static_cast<const std::thread::id*>(params.deep);
    std::size_t first = 0;
    while (const std::size_t n = io.fetch(io.context, &first)) {
        if (params.batch[first].x == 0 && std::this_thread::get_id() != caller)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<KernelOut> out(n);
        for (std::size_t j = 0; j < n; ++j) {
            out[j] = KernelOut{};
            out[j].n = 1;
            out[j].index = static_cast<uint32_t>(first + j);
        }
        io.finish(io.context, out.data(), n);
    }
}

// A stream's work whose run that holds the first pixel is held up on a pool thread.
struct HeldStream {
    static constexpr std::size_t kCount = 4096;
    Engine engine;
    const std::thread::id caller = std::this_thread::get_id();
    BatchWork work;
    std::vector<PixelPos> pixels;
    HeldStream() {
        work.run = &holdFirstPixel;
        work.params.deep = &caller;
        for (std::size_t i = 0; i < kCount; ++i) pixels.push_back({static_cast<int16_t>(i), 0});
    }
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;
};

// Stretches finish in any order: the count waitFor gives vouches for every colour before
// it, not only for the stretch that holds the one waited for.
TEST(BatchRunner, AStreamsLeadingColoursAreAllInPlace) {
    HeldStream held;
    constexpr std::size_t kCount = HeldStream::kCount;
    std::vector<int16_t> out(kCount, -1);
    BatchRunner runner;
    runner.setThreads(4);
    runner.startStream(held.engine, held.work, held.pixels.data(), kCount, out.data());
    // The pool takes every stretch, the first held on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t ready = std::min(kCount, runner.waitFor(kCount - 1));
    std::size_t missing = 0;
    for (std::size_t i = 0; i < ready; ++i) missing += out[i] == -1;
    runner.finish();
    EXPECT_EQ(ready, kCount);
    EXPECT_EQ(missing, 0u);
}

// readyFor never waits where the pool fills the stream: with the run that holds the first
// pixel held up, it vouches for no colour yet. Where the caller alone fills the stream,
// it computes up to the colour asked for, as waitFor does.
TEST(BatchRunner, ReadyForWaitsOnlyWhereNoPoolFillsTheStream) {
    HeldStream held;
    constexpr std::size_t kCount = HeldStream::kCount;
    for (int threads : {4, 1}) {
        SCOPED_TRACE(threads);
        std::vector<int16_t> out(kCount, -1);
        BatchRunner runner;
        runner.setThreads(threads);
        runner.startStream(held.engine, held.work, held.pixels.data(), kCount, out.data());
        const std::size_t ready = std::min(kCount, runner.readyFor(kCount / 2));
        std::size_t missing = 0;
        for (std::size_t i = 0; i < ready; ++i) missing += out[i] == -1;
        runner.finish();
        EXPECT_EQ(missing, 0u);
        if (threads == 1) {
            EXPECT_GT(ready, kCount / 2);
        } else {
            EXPECT_EQ(ready, 0u);
        }
    }
}

// streamHas vouches for a stretch past a slow one: with the run that holds the first pixel
// held up, the last colour is in place, and said to be, while readyFor counts none yet
// and the first is not.
TEST(BatchRunner, StreamHasSeesStretchesPastASlowOne) {
    HeldStream held;
    constexpr std::size_t kCount = HeldStream::kCount;
    std::vector<int16_t> out(kCount, -1);
    BatchRunner runner;
    runner.setThreads(4);
    runner.startStream(held.engine, held.work, held.pixels.data(), kCount, out.data());
    bool seen = false;
    while (!(seen = runner.streamHas(kCount - 1)) && runner.readyFor(0) == 0)
        std::this_thread::yield();
    const int16_t last = out[kCount - 1];
    const std::size_t ready = runner.readyFor(0);
    const bool first = runner.streamHas(0);
    runner.finish();
    EXPECT_TRUE(seen);
    EXPECT_NE(last, -1);
    EXPECT_EQ(ready, 0u);
    EXPECT_FALSE(first);
}

}  // namespace
}  // namespace vesper

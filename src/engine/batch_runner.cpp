// The batch runner: the shares of a batch the threads take, the stretches of a stream and
// the caller's part in both, the pool they run on. What a pixel's colour is, the engine
// says (engine.cpp).
#include "engine/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <limits>
#include <thread>

#include "engine/engine.h"
#include "engine/threadpool.h"

namespace vesper {

namespace {
// Pixels a thread takes at a time: a share of what is left, so that the threads seldom
// meet at the shared counter, shrinking to kChunk towards the end, so that no thread
// waits long for the slowest. Multiples of kChunk keep the chunks on cache-line
// boundaries of the colours.
constexpr std::size_t kChunk = 32;
constexpr std::size_t kMaxChunk = 4096;
constexpr std::size_t kChunksPerWorker = 8;
// Fewer pixels than this per thread are not worth waking another thread for (a row of
// guessing's refined blocks, a tesseral edge run on the caller alone).
constexpr std::size_t kPixelsPerThread = 1024;
// Pixels of one stretch of a stream: large enough that a stretch's last slow orbits
// leave its lanes idle only briefly, small enough that the first colours come soon.
constexpr std::size_t kStretch = 512;
// Stretches the caller computes in one go where it fills the stream alone: each run of
// the loop ends with lanes idle behind its last orbits, and a few thousand pixels still
// take only milliseconds.
constexpr std::size_t kStretchesHere = 8;
// Slow pixels (BatchWork::slowPixels): the most a thread takes at a time from a batch,
// and a stream's stretch; the threads' meetings at the counter cost nothing beside them.
constexpr std::size_t kSlowChunk = 16;
constexpr std::size_t kSlowStretch = 16;

// The most pixels one run of the loop takes from a stream.
constexpr std::size_t kMostPerRun = kStretch * kStretchesHere;

// One run of stretches on one thread: the part of the batch it hands to the loop, whose
// pixels and colours it numbers from 0.
struct Stretch {
    void* job;
    std::size_t next;
    std::size_t end;
    int16_t* colours;  // the colour of the run's first pixel
};
}  // namespace

struct BatchRunner::Job {
    Engine* engine;       // colours the orbits; computes the pixels that go in order
    KernelParams params;  // the loop's, the batch's arrays included (but `pixels`)
    KernelRun run;        // null: one by one in order
    const PixelPos* pixels;
    std::size_t count;
    int16_t* colours;
    // Pixels before the first colour on a cache-line boundary: chunks after the first
    // start on one, so no two threads write colours into the same line.
    std::size_t lead;
    std::size_t workers = 1;  // threads that share the batch
    // Pixels handed out so far (in a stream: stretches); on a line of its own, so that
    // taking pixels does not make the other threads fetch the fields above again.
    alignas(64) std::atomic<std::size_t> next{0};
    // A stream: stretches of streamStretch pixels taken in order (through next), each
    // flagged in ready once all its colours are written.
    std::size_t streamStretch = 0;
    std::size_t stretches = 0;
    std::unique_ptr<std::atomic<bool>[]> ready;
    std::size_t leading = 0;  // stretches the caller has seen ready from the front
    ColumnStream columns;     // read by the stream's workers while it runs
    bool pooled = true;       // the pool fills the batch; else the caller, as it waits
    bool slow = false;        // BatchWork::slowPixels

    // What every batch and stream holds: the work, and the pixels with their colours.
    void set(Engine& e, const BatchWork& work, const PixelPos* p, std::size_t n, int16_t* c,
             int32_t* counts) {
        engine = &e;
        params = work.params;
        params.batch = p;
        params.colours = c;
        params.counts = counts;
        run = work.run;
        slow = work.slowPixels;
        pixels = p;
        count = n;
        colours = c;
    }
};

BatchRunner::BatchRunner()
    : cores_(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))) {}
BatchRunner::~BatchRunner() { cancel(); }
BatchRunner::BatchRunner(BatchRunner&&) noexcept = default;
BatchRunner& BatchRunner::operator=(BatchRunner&&) noexcept = default;

void BatchRunner::setThreads(int threads) {
    assert(threads >= 0 && !running_);
    threadSetting_ = threads;
    if (pool_ && pool_->threads() != this->threads()) pool_.reset();
}

int BatchRunner::threads() const { return threadSetting_ > 0 ? threadSetting_ : cores_; }

void BatchRunner::runOnThreads(int count, const std::function<void(int)>& job) {
    assert(!running_ && count >= 1);
    count = std::min(count, threads());
    if (count == 1) {
        job(0);
        return;
    }
    if (!pool_) pool_ = std::make_unique<ThreadPool>(threads());
    pool_->run(count, job);
}

std::size_t BatchRunner::fetchPixels(void* context, std::size_t* first) {
    Job& job = *static_cast<Job*>(context);
    std::size_t start = job.next.load(std::memory_order_relaxed);
    std::size_t end;
    do {
        if (start >= job.count) return 0;
        std::size_t size = job.lead;
        if (job.slow) {
            size = std::clamp<std::size_t>((job.count - start) / (job.workers * kChunksPerWorker),
                                           1, kSlowChunk);
        } else if (start > 0 || size == 0) {
            size = (job.count - start) / (job.workers * kChunksPerWorker) / kChunk * kChunk;
            size = std::clamp(size, kChunk, kMaxChunk);
        }
        end = std::min(job.count, start + size);
    } while (!job.next.compare_exchange_weak(start, end, std::memory_order_relaxed));
    *first = start;
    return end - start;
}

void BatchRunner::finishPixels(void* context, const KernelOut* orbits, std::size_t count) {
    const Job& job = *static_cast<Job*>(context);
    job.engine->colourOrbits(orbits, count, job.colours);
}

std::size_t BatchRunner::fetchStretch(void* context, std::size_t* first) {
    Stretch& st = *static_cast<Stretch*>(context);
    if (st.next >= st.end) return 0;
    // One thread runs the whole stretch: all of it at once.
    *first = st.next;
    const std::size_t n = st.end - st.next;
    st.next = st.end;
    return n;
}

void BatchRunner::finishStretch(void* context, const KernelOut* orbits, std::size_t count) {
    const Stretch& st = *static_cast<Stretch*>(context);
    static_cast<Job*>(st.job)->engine->colourOrbits(orbits, count, st.colours);
}

void BatchRunner::runBatchWorker(Job& job) {
    if (job.streamStretch > 0) {
        runStreamWorker(job);
        return;
    }
    KernelParams params = job.params;
    params.pixels = job.count;
    const KernelIo io{&job, &BatchRunner::fetchPixels, &BatchRunner::finishPixels};
    job.run(params, io);
}

void BatchRunner::runStreamWorker(Job& job) {
    KernelParams params = job.params;
    // Several stretches at a time while many are left, so that fewer runs of the loop
    // end with idle lanes; one at a time towards the end, so that no thread waits long
    // for the slowest.
    const std::size_t perTake = job.workers * kChunksPerWorker;
    std::size_t c = job.next.load(std::memory_order_relaxed);
    for (;;) {
        if (c >= job.stretches) return;
        const std::size_t n =
            std::clamp<std::size_t>((job.stretches - c) / perTake, 1, kStretchesHere);
        if (!job.next.compare_exchange_weak(c, c + n, std::memory_order_relaxed)) continue;
        runStretch(job, c, params, n);
        c = job.next.load(std::memory_order_relaxed);
    }
}

void BatchRunner::runStretch(Job& job, std::size_t c, KernelParams& params, std::size_t n) {
    assert(n >= 1 && n <= kStretchesHere);
    const std::size_t first = c * job.streamStretch;
    const std::size_t end = std::min(job.count, (c + n) * job.streamStretch);
    PixelPos listed[kMostPerRun];
    params.batch = job.columns.on ? listColumns(job, first, end, listed) : job.pixels + first;
    params.colours = job.colours + first;
    params.pixels = end - first;
    Stretch st{&job, 0, end - first, params.colours};
    const KernelIo io{&st, &BatchRunner::fetchStretch, &BatchRunner::finishStretch};
    job.run(params, io);
    for (std::size_t k = c; k < c + n; ++k) job.ready[k].store(true, std::memory_order_release);
}

const PixelPos* BatchRunner::listColumns(const Job& job, std::size_t first, std::size_t end,
                                         PixelPos* pixels) {
    const ColumnStream& cs = job.columns;
    const std::size_t g = first + static_cast<std::size_t>(cs.yStart);
    int32_t column = cs.x + static_cast<int32_t>(g / static_cast<std::size_t>(cs.rows));
    int32_t row = cs.firstRow + static_cast<int32_t>(g % static_cast<std::size_t>(cs.rows));
    const int32_t rowEnd = cs.firstRow + cs.rows;
    for (std::size_t i = 0; i < end - first; ++i) {
        pixels[i] = cs.byRows ? PixelPos{static_cast<int16_t>(row), static_cast<int16_t>(column)}
                              : PixelPos{static_cast<int16_t>(column), static_cast<int16_t>(row)};
        if (++row == rowEnd) {
            row = cs.firstRow;
            ++column;
        }
    }
    return pixels;
}

void BatchRunner::startStream(Engine& engine, const BatchWork& work, const PixelPos* pixels,
                              std::size_t count, int16_t* colours) {
    assert(!running_);
    beginStream(engine, work, pixels, count, colours, ColumnStream{});
}

void BatchRunner::startColumnStream(Engine& engine, const BatchWork& work, int16_t x,
                                    int16_t yStart, int16_t lastRow, std::size_t count,
                                    int16_t firstRow) {
    assert(!running_ && x >= 0 && firstRow >= 0 && yStart >= firstRow && lastRow >= firstRow);
    // A start below the column's last row is the end of that column: counting on from
    // there would carry the excess into the columns after it.
    const int32_t rows = static_cast<int32_t>(lastRow) - firstRow + 1;
    beginStream(engine, work, nullptr, count, ownColours(count),
                ColumnStream{true, x, std::min<int32_t>(yStart - firstRow, rows), rows, firstRow});
}

void BatchRunner::startRowStream(Engine& engine, const BatchWork& work, int16_t y,
                                 int16_t lastColumn, std::size_t count) {
    assert(!running_ && y >= 0 && lastColumn >= 0);
    beginStream(engine, work, nullptr, count, ownColours(count),
                ColumnStream{true, y, 0, static_cast<int32_t>(lastColumn) + 1, 0, true});
}

int16_t* BatchRunner::ownColours(std::size_t count) {
    if (streamSize_ < count) {
        streamColours_.reset();
        streamColours_.reset(new int16_t[count]);
        streamSize_ = count;
    }
    return streamColours_.get();
}

void BatchRunner::beginStream(Engine& engine, const BatchWork& work, const PixelPos* pixels,
                              std::size_t count, int16_t* colours, ColumnStream columns) {
    assert(count > 0 && count <= UINT32_MAX);
    running_ = std::make_unique<Job>();
    Job& job = *running_;
    job.set(engine, work, pixels, count, colours, nullptr);
    job.lead = 0;
    job.streamStretch = job.slow ? kSlowStretch : kStretch;
    job.stretches = (count + job.streamStretch - 1) / job.streamStretch;
    job.columns = columns;
    job.ready = std::make_unique<std::atomic<bool>[]>(job.stretches);
    for (std::size_t c = 0; c < job.stretches; ++c)
        job.ready[c].store(false, std::memory_order_relaxed);
    // With one thread, a few pixels or colours that need the one before, the caller
    // computes each stretch when it first waits for it, so a key is still noticed soon.
    job.pooled = job.run && threads() >= 2 && count >= 2 * job.streamStretch;
    if (!job.pooled) return;
    job.workers = static_cast<std::size_t>(threads());
    if (!pool_) pool_ = std::make_unique<ThreadPool>(threads());
    // The caller is busy with the colours; the workers fill the stream (the caller
    // joins only at finish, for what may be left).
    pool_->post(threads(), [j = running_.get()](int) { runBatchWorker(*j); });
}

void BatchRunner::computeStretchHere(Job& job) {
    // Alone, the caller takes several stretches at a time; beside the pool, one.
    const std::size_t want = job.pooled || !job.run ? 1 : kStretchesHere;
    const std::size_t c = job.next.fetch_add(want, std::memory_order_relaxed);
    if (c >= job.stretches) return;
    if (job.run) {
        KernelParams params = job.params;
        runStretch(job, c, params, std::min(want, job.stretches - c));
        return;
    }
    const std::size_t first = c * job.streamStretch;
    const std::size_t end = std::min(job.count, first + job.streamStretch);
    PixelPos listed[kMostPerRun];
    const PixelPos* pixels =
        job.columns.on ? listColumns(job, first, end, listed) : job.pixels + first;
    job.engine->colourInOrder(pixels, end - first, job.colours + first, nullptr);
    job.ready[c].store(true, std::memory_order_relaxed);
}

std::size_t BatchRunner::waitFor(std::size_t i) {
    if (!running_ || running_->streamStretch == 0) return std::numeric_limits<std::size_t>::max();
    Job& job = *running_;
    assert(i < job.count);
    // Every stretch up to the one that holds i: the stretches finish in any order, and the
    // count returned vouches for all colours before it.
    const std::size_t c = i / job.streamStretch;
    for (; job.leading <= c; ++job.leading) waitForStretch(job, job.leading);
    while (job.leading < job.stretches && job.ready[job.leading].load(std::memory_order_acquire))
        ++job.leading;
    return std::min(job.count, job.leading * job.streamStretch);
}

std::size_t BatchRunner::readyFor(std::size_t i) {
    if (!running_ || running_->streamStretch == 0) return std::numeric_limits<std::size_t>::max();
    Job& job = *running_;
    if (!job.pooled) return waitFor(i);
    while (job.leading < job.stretches && job.ready[job.leading].load(std::memory_order_acquire))
        ++job.leading;
    return std::min(job.count, job.leading * job.streamStretch);
}

bool BatchRunner::streamHas(std::size_t i) {
    if (!running_ || running_->streamStretch == 0) return true;
    const Job& job = *running_;
    assert(i < job.count);
    return job.ready[i / job.streamStretch].load(std::memory_order_acquire);
}

void BatchRunner::waitForStretch(Job& job, std::size_t c) {
    if (!job.pooled) {
        // Only this thread takes stretches, in order.
        while (!job.ready[c].load(std::memory_order_relaxed)) computeStretchHere(job);
        return;
    }
    // Waiting, the caller takes a stretch still untouched itself, as one more worker;
    // with none left, the one it waits for is usually close: it spins a little before
    // giving the core away.
    for (int spin = 0; !job.ready[c].load(std::memory_order_acquire); ++spin) {
        if (job.next.load(std::memory_order_relaxed) < job.stretches) {
            computeStretchHere(job);
        } else if (spin < 4000) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

void BatchRunner::startBatch(Engine& engine, const BatchWork& work, const PixelPos* pixels,
                             std::size_t count, int16_t* colours, int32_t* counts) {
    assert(!running_ && work.run && count > 0 && count <= UINT32_MAX);
    const std::size_t perThread = work.slowPixels ? 1 : kPixelsPerThread;
    const std::size_t wanted = (count + perThread - 1) / perThread;
    const int workers =
        static_cast<int>(std::min<std::size_t>(wanted, static_cast<std::size_t>(threads())));
    auto fill = [&](Job& job) {
        job.set(engine, work, pixels, count, colours, counts);
        job.lead = ((64 - (reinterpret_cast<std::uintptr_t>(colours) & 63)) & 63) / sizeof(int16_t);
        job.workers = static_cast<std::size_t>(std::max(workers, 1));
    };
    if (workers <= 1) {
        // On this thread alone, at once: the many small batches of a render (tesseral
        // edges, rows of guessing) cost no allocation.
        Job job;
        fill(job);
        runBatchWorker(job);
        engine.setLastColour(colours[count - 1]);
        return;
    }
    running_ = std::make_unique<Job>();
    fill(*running_);
    if (!pool_) pool_ = std::make_unique<ThreadPool>(threads());
    pool_->post(workers, [job = running_.get()](int) { runBatchWorker(*job); });
}

void BatchRunner::runHere(Engine& engine, const BatchWork& work, const PixelPos* pixels,
                          std::size_t count, int16_t* colours) {
    assert(work.run);
    if (count == 0) return;
    Job job;
    job.set(engine, work, pixels, count, colours, nullptr);
    job.lead = ((64 - (reinterpret_cast<std::uintptr_t>(colours) & 63)) & 63) / sizeof(int16_t);
    runBatchWorker(job);
}

void BatchRunner::finish() {
    if (!running_) return;
    if (running_->pooled) {
        pool_->wait();
    } else {
        while (running_->next.load(std::memory_order_relaxed) < running_->stretches)
            computeStretchHere(*running_);
    }
    running_->engine->setLastColour(running_->colours[running_->count - 1]);
    running_.reset();
}

void BatchRunner::cancel() {
    if (!running_) return;
    running_->next.store(running_->count);
    if (running_->pooled) pool_->wait();
    running_.reset();
}

}  // namespace vesper

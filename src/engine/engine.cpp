// prepareRender builds the coordinate and sector tables; evaluatePixel runs one orbit
// with the formulas of formulas.h, colours its end (colouring.h) and fits the colour.
#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "engine/colouring.h"
#include "engine/formulas.h"
#include "engine/kernel.h"
#include "engine/threadpool.h"

namespace vesper {

namespace {
// The tables cover the widest and tallest screens of the video modes (720 columns, 480
// rows and the row below) whatever the surface, and grow with larger surfaces.
constexpr std::size_t kMinColumns = 720;
constexpr std::size_t kMinRows = 481;
constexpr int32_t kMaxColumn = 32767;  // columns and rows are 16-bit
constexpr int32_t kMaxRow = 32766;     // the row below the surface must be addressable too

void buildSectorTable(double* table, int16_t division) {
    double t = (std::numbers::pi * 2) / division;
    table[0] = 0;
    for (int k = 1; k <= division; ++k) table[k] = table[k - 1] + t;
}
}  // namespace

Engine::Engine()
    : cores_(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))), avx2_(hasAvx2()) {
    FractalSettings start;
    prepareRender(start, 639, 479, 16, '1');
}

Engine::~Engine() { cancelBatch(); }
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

void Engine::prepareRender(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                           int numColors, char renderMethodKey) {
    assert(!running_);  // the pool's threads read the tables
    assert(screenWidth >= 0 && screenWidth <= kMaxColumn);
    assert(screenHeight >= 0 && screenHeight <= kMaxRow);
    assert(numColors >= 2);

    // Divisions outside 1..255 would read past the 256 boundaries or divide by zero.
    outsideDecompDivision_ = clampDecompDivision(settings.outsideDecompDivision);
    insideDecompDivision_ = clampDecompDivision(settings.insideDecompDivision);
    if (settings.outsideDecomposition)
        buildSectorTable(outsideDecompTable_, outsideDecompDivision_);
    if (settings.insideMethod == 1) buildSectorTable(insideDecompTable_, insideDecompDivision_);

    if (std::fabs(settings.viewBottom - settings.viewTop) == 0)
        settings.viewBottom = settings.viewBottom + 0.001;
    if (std::fabs(settings.viewRight - settings.viewLeft) == 0)
        settings.viewRight = settings.viewRight + 0.001;
    stepX_ = (settings.viewRight - settings.viewLeft) / screenWidth;
    stepY_ = (settings.viewBottom - settings.viewTop) / screenHeight;

    // Built by repeated addition; entries past the surface continue the same way.
    yCoord_.resize(std::max(kMinRows, static_cast<std::size_t>(screenHeight) + 2));
    yCoord_[0] = settings.viewTop;
    for (std::size_t j = 1; j < yCoord_.size(); ++j) yCoord_[j] = yCoord_[j - 1] + stepY_;
    xCoord_.resize(std::max(kMinColumns, static_cast<std::size_t>(screenWidth) + 1));
    xCoord_[0] = settings.viewLeft;
    for (std::size_t i = 1; i < xCoord_.size(); ++i) xCoord_[i] = xCoord_[i - 1] + stepX_;

    settings_ = settings;
    screenWidth_ = screenWidth;
    screenHeight_ = screenHeight;
    numColors_ = numColors;
    renderMethodKey_ = renderMethodKey;
    countColoursMade_ = false;
}

OrbitState Engine::traceOrbit(int16_t column, int16_t row) const {
    assert(column >= 0 && static_cast<std::size_t>(column) < xCoord_.size());
    assert(row >= 0 && static_cast<std::size_t>(row) < yCoord_.size());
    const FractalSettings& s = settings_;
    OrbitInputs in;
    in.px = s.viewLeft + column * stepX_;
    in.py = s.viewTop + row * stepY_;
    in.tx = xCoord_[static_cast<std::size_t>(column)];
    in.ty = yCoord_[static_cast<std::size_t>(row)];
    in.p1 = s.param1;
    in.p2 = s.param2;
    in.maxIterations = s.maxIterations;
    in.insideMethod = s.insideMethod;
    in.biomorph = s.biomorph;
    return runOrbitForType(s.fractalType, in);
}

int16_t Engine::computeColour(int16_t column, int16_t row, int16_t lastColour,
                              int32_t* count) const {
    const OrbitState o = traceOrbit(column, row);
    if (count) *count = o.n;
    return colourOrbit(o, lastColour);
}

int16_t Engine::colourOrbit(const OrbitState& o, int16_t lastColour) const {
    int16_t colour;
    if (settings_.fractalType == 7 || settings_.fractalType == 8) {
        colour = newtonBasinColour(o.u, o.v, o.n);
    } else {
        ColouringInputs in{&settings_,          numColors_,
                           outsideDecompTable_, outsideDecompDivision_,
                           insideDecompTable_,  insideDecompDivision_,
                           lastColour};
        colour = o.n < settings_.maxIterations ? outsideColour(o, in) : insideColour(o, in);
    }
    return fitColour(colour, numColors_, renderMethodKey_);
}

PixelResult Engine::evaluatePixelDetailed(int16_t column, int16_t row) {
    PixelResult r;
    r.colour = computeColour(column, row, lastColour_, &r.count);
    lastColour_ = r.colour;
    return r;
}

int16_t Engine::evaluatePixel(int16_t column, int16_t row) {
    lastColour_ = computeColour(column, row, lastColour_, nullptr);
    return lastColour_;
}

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
}  // namespace

bool Engine::hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void Engine::setThreads(int threads) {
    assert(threads >= 0 && !running_);
    threadSetting_ = threads;
    if (pool_ && pool_->threads() != this->threads()) pool_.reset();
}

int Engine::threads() const {
    return threadSetting_ > 0 ? threadSetting_ : cores_;
}

bool Engine::setEvalPath(EvalPath path) {
    if (path == EvalPath::Avx2 && !avx2_) return false;
    path_ = path;
    return true;
}

EvalPath Engine::evalPath() const {
    if (path_ != EvalPath::Fastest) return path_;
    return avx2_ ? EvalPath::Avx2 : EvalPath::Sse2;
}

bool Engine::pixelsIndependent() const {
    // Only an outside or inside method outside its range reuses the last colour, and the
    // Newton types use neither.
    const FractalSettings& s = settings_;
    if (s.fractalType == 7 || s.fractalType == 8) return true;
    return s.outsideMethod >= 1 && s.outsideMethod <= 6 && s.insideMethod >= 1 && s.insideMethod <= 7;
}

// One batch on the vectorised path, shared by the threads that work on it.
struct Engine::BatchJob {
    const Engine* engine;
    const PixelPos* pixels;
    std::size_t count;
    int16_t* colours;
    int32_t* counts;
    double bailout;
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
    bool listColumns = false;  // the stream's pixels are listed by its workers
    bool pooled = true;        // the pool fills the batch; else the caller, as it waits
};

namespace {
// Pixels of one stretch of a stream: large enough that a stretch's last slow orbits
// leave its lanes idle only briefly, small enough that the first colours come soon.
constexpr std::size_t kStretch = 512;

// One stretch on one thread: the part of the batch it hands to the loop.
struct Stretch {
    void* job;
    std::size_t next;
    std::size_t end;
};
}  // namespace

std::size_t Engine::fetchPixels(void* context, std::size_t* first) {
    BatchJob& job = *static_cast<BatchJob*>(context);
    std::size_t start = job.next.load(std::memory_order_relaxed);
    std::size_t end;
    do {
        if (start >= job.count) return 0;
        std::size_t size = job.lead;
        if (start > 0 || size == 0) {
            size = (job.count - start) / (job.workers * kChunksPerWorker) / kChunk * kChunk;
            size = std::clamp(size, kChunk, kMaxChunk);
        }
        end = std::min(job.count, start + size);
    } while (!job.next.compare_exchange_weak(start, end, std::memory_order_relaxed));
    *first = start;
    return end - start;
}

void Engine::makeCountColours() {
    countColoursMade_ = true;
    const FractalSettings& s = settings_;
    outsideByCount_.clear();
    insideIsFixed_ = false;
    if (s.fractalType == 7 || s.fractalType == 8) return;
    // These colourings read nothing of the orbit but its count.
    OrbitState o;
    if ((s.outsideMethod == 1 || s.outsideMethod == 6) && !s.outsideDecomposition && !s.biomorph &&
        s.maxIterations > 0) {
        outsideByCount_.resize(static_cast<std::size_t>(s.maxIterations));
        for (int32_t n = 0; n < s.maxIterations; ++n) {
            o.n = n;
            outsideByCount_[static_cast<std::size_t>(n)] = colourOrbit(o, 0);
        }
    }
    if (s.insideMethod == 5) {
        insideIsFixed_ = true;
        o.n = std::max<int32_t>(s.maxIterations, 0);
        insideFixedColour_ = colourOrbit(o, 0);
    }
}

void Engine::finishPixels(void* context, const KernelOut* orbits, std::size_t count) {
    // The orbits whose colour the loop could not look up by count.
    BatchJob& job = *static_cast<BatchJob*>(context);
    for (std::size_t i = 0; i < count; ++i) {
        const KernelOut& k = orbits[i];
        OrbitState o;
        o.u = k.u;
        o.v = k.v;
        o.su = k.su;
        o.sv = k.sv;
        o.m = k.m;
        o.ru = k.ru;
        o.rv = k.rv;
        o.n = k.n;
        o.nMin = k.nMin;
        o.b = job.bailout;
        job.colours[k.index] = job.engine->colourOrbit(o, 0);  // independent: no last colour
    }
}

std::size_t Engine::fetchStretch(void* context, std::size_t* first) {
    Stretch& st = *static_cast<Stretch*>(context);
    if (st.next >= st.end) return 0;
    // One thread runs the whole stretch: all of it at once.
    *first = st.next;
    const std::size_t n = st.end - st.next;
    st.next = st.end;
    return n;
}

void Engine::finishStretch(void* context, const KernelOut* orbits, std::size_t count) {
    finishPixels(static_cast<Stretch*>(context)->job, orbits, count);
}

void Engine::runBatchWorker(BatchJob& job) const {
    if (job.streamStretch > 0) {
        runStreamWorker(job);
        return;
    }
    KernelParams params = kernelParams(job);
    params.pixels = job.count;
    const KernelIo io{&job, &Engine::fetchPixels, &Engine::finishPixels};
    if (evalPath() == EvalPath::Avx2) {
        runKernelAvx2(params, io);
    } else {
        runKernelSse2(params, io);
    }
}

void Engine::runStreamWorker(BatchJob& job) const {
    KernelParams params = kernelParams(job);
    for (;;) {
        const std::size_t c = job.next.fetch_add(1, std::memory_order_relaxed);
        if (c >= job.stretches) return;
        runStretch(job, c, params);
    }
}

KernelParams Engine::kernelParams(const BatchJob& job) const {
    const FractalSettings& s = settings_;
    KernelParams params;
    params.batch = job.pixels;
    params.viewLeft = s.viewLeft;
    params.viewTop = s.viewTop;
    params.stepX = stepX_;
    params.stepY = stepY_;
    params.xCoord = xCoord_.data();
    params.yCoord = yCoord_.data();
    params.columns = xCoord_.size();
    params.rows = yCoord_.size();
    params.type = s.fractalType;
    params.trackSmallest = s.insideMethod == 3 || s.insideMethod == 4;
    params.epsilonCross = s.insideMethod == 7;
    params.p1 = s.param1;
    params.p2 = s.param2;
    params.maxIterations = s.maxIterations;
    params.bailout = job.bailout;
    params.colours = job.colours;
    params.counts = job.counts;
    params.countColours = outsideByCount_.data();
    params.countColourEntries = outsideByCount_.size();
    params.insideFixed = insideIsFixed_;
    params.insideColour = insideFixedColour_;
    return params;
}

void Engine::runStretch(BatchJob& job, std::size_t c, KernelParams& params) const {
    Stretch st{&job, c * job.streamStretch, std::min(job.count, (c + 1) * job.streamStretch)};
    if (job.listColumns) listColumns(const_cast<PixelPos*>(job.pixels), st.next, st.end);
    params.pixels = st.end - st.next;
    const KernelIo io{&st, &Engine::fetchStretch, &Engine::finishStretch};
    if (evalPath() == EvalPath::Avx2) {
        runKernelAvx2(params, io);
    } else {
        runKernelSse2(params, io);
    }
    job.ready[c].store(true, std::memory_order_release);
}

void Engine::listColumns(PixelPos* pixels, std::size_t first, std::size_t end) const {
    const ColumnStream& cs = columnStream_;
    const std::size_t g = first + static_cast<std::size_t>(cs.yStart);
    int32_t column = cs.x + static_cast<int32_t>(g / static_cast<std::size_t>(cs.rows));
    int32_t row = static_cast<int32_t>(g % static_cast<std::size_t>(cs.rows));
    for (std::size_t i = first; i < end; ++i) {
        pixels[i] = PixelPos{static_cast<int16_t>(column), static_cast<int16_t>(row)};
        if (++row == cs.rows) {
            row = 0;
            ++column;
        }
    }
}

bool Engine::vectorised() const {
    return evalPath() != EvalPath::Scalar && pixelsIndependent() && settings_.fractalType >= 1 &&
           settings_.fractalType <= 9;
}

void Engine::startStream(const PixelPos* pixels, std::size_t count, int16_t* colours) {
    assert(!running_);
    columnStream_.on = false;
    beginStream(pixels, count, colours);
}

void Engine::beginStream(const PixelPos* pixels, std::size_t count, int16_t* colours) {
    if (count == 0) return;
    assert(count <= UINT32_MAX);
    const bool fast = vectorised();
    if (fast && !countColoursMade_) makeCountColours();
    running_ = std::make_unique<BatchJob>();
    BatchJob& job = *running_;
    job.engine = this;
    job.pixels = pixels;
    job.count = count;
    job.colours = colours;
    job.counts = nullptr;
    job.bailout = settings_.biomorph ? 100 : 4;
    job.lead = 0;
    job.streamStretch = kStretch;
    job.stretches = (count + kStretch - 1) / kStretch;
    job.listColumns = columnStream_.on;
    job.ready = std::make_unique<std::atomic<bool>[]>(job.stretches);
    for (std::size_t c = 0; c < job.stretches; ++c) job.ready[c].store(false, std::memory_order_relaxed);
    // With one thread, a few pixels or colours that need the one before, the caller
    // computes each stretch when it first waits for it, so a key is still noticed soon.
    job.pooled = fast && threads() >= 2 && count >= 2 * kStretch;
    if (!job.pooled) return;
    if (!pool_) pool_ = std::make_unique<ThreadPool>(threads());
    // The caller is busy with the colours; the workers fill the stream (the caller
    // joins only at finishBatch, for what may be left).
    pool_->post(threads(), [this, j = running_.get()](int) { runBatchWorker(*j); });
}

void Engine::computeStretchHere(BatchJob& job) {
    const std::size_t c = job.next.fetch_add(1, std::memory_order_relaxed);
    if (c >= job.stretches) return;
    const std::size_t first = c * job.streamStretch;
    const std::size_t end = std::min(job.count, first + job.streamStretch);
    if (vectorised()) {
        KernelParams params = kernelParams(job);
        runStretch(job, c, params);
        return;
    }
    if (job.listColumns) listColumns(const_cast<PixelPos*>(job.pixels), first, end);
    // In order, each pixel seeing the one before.
    for (std::size_t i = first; i < end; ++i) {
        lastColour_ = computeColour(job.pixels[i].x, job.pixels[i].y, lastColour_, nullptr);
        job.colours[i] = lastColour_;
    }
    job.ready[c].store(true, std::memory_order_relaxed);
}

void Engine::startColumnStream(int16_t x, int16_t yStart, int16_t lastRow, std::size_t count) {
    assert(!running_ && x >= 0 && yStart >= 0 && lastRow >= 0);
    if (streamPixels_.size() < count) {
        streamPixels_.resize(count);
        streamColours_.resize(count);
    }
    // A start below the column's last row is the end of that column: counting on from
    // there would carry the excess into the columns after it.
    const int32_t rows = static_cast<int32_t>(lastRow) + 1;
    columnStream_ = ColumnStream{true, x, std::min<int32_t>(yStart, rows), rows};
    beginStream(streamPixels_.data(), count, streamColours_.data());
}

std::size_t Engine::waitFor(std::size_t i) {
    if (!running_ || running_->streamStretch == 0) return std::numeric_limits<std::size_t>::max();
    BatchJob& job = *running_;
    assert(i < job.count);
    const std::size_t c = i / job.streamStretch;
    if (!job.pooled) {
        // Only this thread takes stretches, in order.
        while (!job.ready[c].load(std::memory_order_relaxed)) computeStretchHere(job);
        return std::min(job.count, (c + 1) * job.streamStretch);
    }
    // Waiting, the caller takes a stretch still untouched itself, as one more worker;
    // with none left, the one it waits for is usually close: it spins a little before
    // giving the core away.
    for (int spin = 0; !job.ready[c].load(std::memory_order_acquire); ++spin) {
        if (job.next.load(std::memory_order_relaxed) < job.stretches) {
            computeStretchHere(job);
        } else if (spin < 4000) {
            __builtin_ia32_pause();
        } else {
            std::this_thread::yield();
        }
    }
    return std::min(job.count, (c + 1) * job.streamStretch);
}

void Engine::evaluateBatch(const PixelPos* pixels, std::size_t count, int16_t* colours,
                           int32_t* counts) {
    startBatch(pixels, count, colours, counts);
    finishBatch();
}

void Engine::startBatch(const PixelPos* pixels, std::size_t count, int16_t* colours, int32_t* counts) {
    assert(!running_);
    if (count == 0) return;
    if (!vectorised()) {
        // In order, each pixel seeing the one before.
        int16_t last = lastColour_;
        for (std::size_t i = 0; i < count; ++i) {
            last = computeColour(pixels[i].x, pixels[i].y, last, counts ? &counts[i] : nullptr);
            colours[i] = last;
        }
        lastColour_ = last;
        return;
    }
    assert(count <= UINT32_MAX);
    if (!countColoursMade_) makeCountColours();
    const std::size_t wanted = (count + kPixelsPerThread - 1) / kPixelsPerThread;
    const int workers = static_cast<int>(std::min<std::size_t>(wanted, static_cast<std::size_t>(threads())));
    auto fill = [&](BatchJob& job) {
        job.engine = this;
        job.pixels = pixels;
        job.count = count;
        job.colours = colours;
        job.counts = counts;
        job.bailout = settings_.biomorph ? 100 : 4;
        job.lead = ((64 - (reinterpret_cast<std::uintptr_t>(colours) & 63)) & 63) / sizeof(int16_t);
        job.workers = static_cast<std::size_t>(std::max(workers, 1));
    };
    if (workers <= 1) {
        // On this thread alone, at once: the many small batches of a render (tesseral
        // edges, rows of guessing) cost no allocation.
        BatchJob job;
        fill(job);
        runBatchWorker(job);
        lastColour_ = colours[count - 1];
        return;
    }
    running_ = std::make_unique<BatchJob>();
    fill(*running_);
    if (!pool_) pool_ = std::make_unique<ThreadPool>(threads());
    pool_->post(workers, [this, job = running_.get()](int) { runBatchWorker(*job); });
}

void Engine::finishBatch() {
    if (!running_) return;
    if (running_->pooled) {
        pool_->wait();
    } else {
        while (running_->next.load(std::memory_order_relaxed) < running_->stretches) computeStretchHere(*running_);
    }
    lastColour_ = running_->colours[running_->count - 1];
    running_.reset();
}

void Engine::cancelBatch() {
    if (!running_) return;
    running_->next.store(running_->count);
    if (running_->pooled) pool_->wait();
    running_.reset();
}

}  // namespace vesper

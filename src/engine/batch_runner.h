// The batch runner: owns the thread pool and decides who computes which pixels of an
// engine's batch, and when. A batch of independent pixels is shared out among the pool's
// threads in runs, each thread draining its runs through the vectorised orbit loop; a
// stream is cut into stretches that the threads fill from the front, so the caller can
// use the colours in order as they come. The engine decides how pixels are computed
// (the loop and its parameters, or one by one in order) and colours the orbits the loop
// hands back; the runner only schedules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/kernel.h"

namespace vesper {

class Engine;
class ThreadPool;

// The vectorised loop of one instruction set (runKernelAvx2 or runKernelSse2).
using KernelRun = void (*)(const KernelParams& params, const KernelIo& io);

// How the pixels of a batch are computed: `run` with `params` (all but the batch's own
// pixels and arrays, which the runner fills in), or where `run` is null one by one in
// order, each pixel seeing the colour of the one before.
struct BatchWork {
    KernelParams params{};
    KernelRun run = nullptr;
    // Each pixel costs as much as thousands on the double path (the deep path): every
    // pixel is worth a thread, and a thread takes few at a time.
    bool slowPixels = false;
};

class BatchRunner {
public:
    BatchRunner();
    ~BatchRunner();  // cancels a running batch
    BatchRunner(BatchRunner&&) noexcept;
    BatchRunner& operator=(BatchRunner&&) noexcept;

    // Threads a batch may use: 0 (the default) for one per core. The pool starts when a
    // batch first needs it.
    void setThreads(int threads);
    int threads() const;  // the number in effect
    bool idle() const { return !running_; }
    // Engine::runOnThreads: other work on the pool, started here if need be.
    void runOnThreads(int count, const std::function<void(int)>& job);

    // Engine::startBatch, startStream, startColumnStream, startRowStream, waitFor,
    // readyFor, streamHas, finishBatch and cancelBatch as engine.h describes them, for `engine`'s
    // pixels computed as `work` says (startBatch only for work that runs the loop); a
    // start needs one pixel at least. The engine's last colour follows the pixels computed in order
    // as they are computed, and is the batch's last at finish.
    void startBatch(Engine& engine, const BatchWork& work, const PixelPos* pixels,
                    std::size_t count, int16_t* colours, int32_t* counts);
    void startStream(Engine& engine, const BatchWork& work, const PixelPos* pixels,
                     std::size_t count, int16_t* colours);
    void startColumnStream(Engine& engine, const BatchWork& work, int16_t x, int16_t yStart,
                           int16_t lastRow, std::size_t count, int16_t firstRow);
    void startRowStream(Engine& engine, const BatchWork& work, int16_t y, int16_t lastColumn,
                        std::size_t count);
    std::size_t waitFor(std::size_t i);
    std::size_t readyFor(std::size_t i);
    bool streamHas(std::size_t i);
    // Engine::evaluateHere: `work` (which runs the loop) over the pixels on the calling
    // thread alone, outside any batch; several threads may call it at once.
    static void runHere(Engine& engine, const BatchWork& work, const PixelPos* pixels,
                        std::size_t count, int16_t* colours);
    void finish();
    void cancel();
    const int16_t* streamColours() const { return streamColours_.get(); }

private:
    struct Job;  // one batch, shared by the threads that work on it
    // The pixels a column stream lists for itself (a row stream: the same with columns
    // and rows swapped).
    struct ColumnStream {
        bool on = false;       // the stream lists its own pixels
        int32_t x = 0;         // its first column
        int32_t yStart = 0;    // the first pixel's row, counted from firstRow
        int32_t rows = 1;      // rows in a column
        int32_t firstRow = 0;  // the first row of every column
        bool byRows = false;   // a row stream: x its first row, rows the columns in a row
    };
    void beginStream(Engine& engine, const BatchWork& work, const PixelPos* pixels,
                     std::size_t count, int16_t* colours, ColumnStream columns);
    // The stream's own colours, for count pixels at least.
    int16_t* ownColours(std::size_t count);
    // What a pool thread (or the caller, lending a hand) does with a batch.
    static std::size_t fetchPixels(void* job, std::size_t* first);
    static void finishPixels(void* job, const KernelOut* orbits, std::size_t count);
    static std::size_t fetchStretch(void* stretch, std::size_t* first);
    // waitFor's wait for stretch c alone.
    static void waitForStretch(Job& job, std::size_t c);
    static void finishStretch(void* stretch, const KernelOut* orbits, std::size_t count);
    static void runBatchWorker(Job& job);
    static void runStreamWorker(Job& job);
    // Stretches first .. first + n - 1, as one run of the loop.
    static void runStretch(Job& job, std::size_t first, KernelParams& params, std::size_t n);
    static void computeStretchHere(Job& job);
    // Writes pixels first .. end - 1 of a column (row) stream to `pixels`, which it returns.
    static const PixelPos* listColumns(const Job& job, std::size_t first, std::size_t end,
                                       PixelPos* pixels);

    int threadSetting_ = 0;             // as given to setThreads
    int cores_ = 1;                     // hardware threads, asked once (the query reads files)
    std::unique_ptr<ThreadPool> pool_;  // started on first need, sized to threads()
    std::unique_ptr<Job> running_;      // the batch between its start and finish
    // A column stream's colours, for streamSize_ pixels (its pixels are listed a run at
    // a time by the thread that computes them). Left uninitialised: the threads that
    // colour them are the first to touch their pages.
    std::unique_ptr<int16_t[]> streamColours_;
    std::size_t streamSize_ = 0;
};

}  // namespace vesper

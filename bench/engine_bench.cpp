// Engine throughput on whole 640x480 pictures, evaluated row by row through the batch
// form as the renderer does: the default Mandelbrot view and a view on the set's
// boundary at 1000 iterations. Reports pixels and iteration steps per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine/settings.h"

namespace {

using vesper::Engine;
using vesper::FractalSettings;
using vesper::PixelPos;

constexpr int32_t kWidth = 639;   // largest column of 640x480
constexpr int32_t kHeight = 479;  // largest row

void runPicture(benchmark::State& state, FractalSettings s) {
    Engine engine;
    engine.prepareRender(s, kWidth, kHeight, 16, '1');

    // Steps made per picture, counted once outside the timed loop.
    int64_t steps = 0;
    for (int16_t y = 0; y <= kHeight; ++y)
        for (int16_t x = 0; x <= kWidth; ++x) steps += engine.traceOrbit(x, y).steps;

    std::vector<PixelPos> row(kWidth + 1);
    std::vector<int16_t> colours(kWidth + 1);
    for (auto _ : state) {
        for (int16_t y = 0; y <= kHeight; ++y) {
            for (int16_t x = 0; x <= kWidth; ++x) row[static_cast<std::size_t>(x)] = {x, y};
            engine.evaluateBatch(row.data(), row.size(), colours.data());
            benchmark::DoNotOptimize(colours.data());
        }
        benchmark::ClobberMemory();
    }
    const double pictures = static_cast<double>(state.iterations());
    const double pixels = double(kWidth + 1) * (kHeight + 1);
    state.counters["pixels/s"] = benchmark::Counter(pictures * pixels, benchmark::Counter::kIsRate);
    state.counters["iterations/s"] =
        benchmark::Counter(pictures * double(steps), benchmark::Counter::kIsRate);
    state.counters["steps/pixel"] = double(steps) / pixels;
}

void DefaultMandelbrot640x480(benchmark::State& state) {
    FractalSettings s;
    s.fractalType = 1;
    vesper::applyTypeDefaults(s);
    s.maxIterations = 80;
    runPicture(state, s);
}

void BoundaryMandelbrot640x480Iter1000(benchmark::State& state) {
    // A 4:3 window across the valley between the main body and the period-2 bulb,
    // where most points run long before they escape.
    FractalSettings s;
    s.fractalType = 1;
    vesper::applyTypeDefaults(s);
    s.viewLeft = -0.765;
    s.viewRight = -0.725;
    s.viewTop = 0.085;
    s.viewBottom = 0.115;
    s.maxIterations = 1000;
    runPicture(state, s);
}

}  // namespace

BENCHMARK(DefaultMandelbrot640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BoundaryMandelbrot640x480Iter1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Engine throughput on whole 640x480 pictures, evaluated row by row through the batch
// form as the renderer does: the default Mandelbrot view and a view on the set's
// boundary at 1000 iterations, on every core and on one. Reports pixels and iteration
// steps per second. When the build found the bare reference kernel, its refill-settle
// loop runs the same pictures on one thread beside them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#ifdef VESPERLYN_BENCH_REF
#include "mandel_ref.h"
#endif

#include "engine/engine.h"
#include "engine/settings.h"

namespace {

using vesper::Engine;
using vesper::FractalSettings;
using vesper::PixelPos;

constexpr int32_t kWidth = 639;   // largest column of 640x480
constexpr int32_t kHeight = 479;  // largest row

void runPicture(benchmark::State& state, FractalSettings s, int threads = 0) {
    Engine engine;
    engine.setThreads(threads);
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

FractalSettings defaultView() {
    FractalSettings s;
    s.fractalType = 1;
    vesper::applyTypeDefaults(s);
    s.maxIterations = 80;
    return s;
}

// A 4:3 window across the valley between the main body and the period-2 bulb, where most
// points run long before they escape.
FractalSettings boundaryView() {
    FractalSettings s = defaultView();
    s.viewLeft = -0.765;
    s.viewRight = -0.725;
    s.viewTop = 0.085;
    s.viewBottom = 0.115;
    s.maxIterations = 1000;
    return s;
}

void DefaultMandelbrot640x480(benchmark::State& state) { runPicture(state, defaultView()); }
void BoundaryMandelbrot640x480Iter1000(benchmark::State& state) {
    runPicture(state, boundaryView());
}
void DefaultMandelbrot640x480OneThread(benchmark::State& state) {
    runPicture(state, defaultView(), 1);
}
void BoundaryMandelbrot640x480Iter1000OneThread(benchmark::State& state) {
    runPicture(state, boundaryView(), 1);
}

#ifdef VESPERLYN_BENCH_REF
// The bare kernel on the same picture and one thread: its coordinate tables are built once,
// outside the timed loop, as its own driver does.
void runBareKernel(benchmark::State& state, const FractalSettings& s) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("the bare kernel needs AVX2");
        return;
    }
    const int w = kWidth + 1, h = kHeight + 1, stride = (w + 15) / 16 * 16;
    std::vector<double> xs(static_cast<std::size_t>(stride)), ys(static_cast<std::size_t>(h));
    const double dx = (s.viewRight - s.viewLeft) / (w - 1),
                 dy = (s.viewBottom - s.viewTop) / (h - 1);
    for (int i = 0; i < stride; ++i) xs[static_cast<std::size_t>(i)] = s.viewLeft + i * dx;
    for (int j = 0; j < h; ++j) ys[static_cast<std::size_t>(j)] = s.viewBottom - j * dy;
    std::vector<uint32_t> out(static_cast<std::size_t>(stride) * h);
    Params p;
    p.width = w;
    p.height = h;
    p.stride = stride;
    p.maxIter = s.maxIterations;
    p.xs = xs.data();
    p.ys = ys.data();
    p.out = out.data();
    for (auto _ : state) {
        kernel_refill_settle_strict(p, 0, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * w * h,
                                                    benchmark::Counter::kIsRate);
}
void BareKernelDefaultMandelbrot640x480OneThread(benchmark::State& state) {
    runBareKernel(state, defaultView());
}
void BareKernelBoundaryMandelbrot640x480Iter1000OneThread(benchmark::State& state) {
    runBareKernel(state, boundaryView());
}
#endif

}  // namespace

BENCHMARK(DefaultMandelbrot640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BoundaryMandelbrot640x480Iter1000)->Unit(benchmark::kMillisecond);
BENCHMARK(DefaultMandelbrot640x480OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BoundaryMandelbrot640x480Iter1000OneThread)->Unit(benchmark::kMillisecond);
#ifdef VESPERLYN_BENCH_REF
BENCHMARK(BareKernelDefaultMandelbrot640x480OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BareKernelBoundaryMandelbrot640x480Iter1000OneThread)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_MAIN();

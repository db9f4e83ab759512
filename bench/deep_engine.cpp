// vesperlyn-deepbench: one deep picture timed through the engine as the renderer drives
// it, on every core: the preparation (the reference orbit and its table of skipped
// runs), the start of the thread pool and the pixels. With --every K only every K-th column and row
// are evaluated and the pixel time is scaled to the whole picture, for the direct path, whose whole
// picture would take hours.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/deep.h"
#include "engine/engine.h"
#include "engine/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A number given as text, or as @FILE holding it (a centre of many digits).
std::string textOf(const char* arg) {
    if (arg[0] != '@') return arg;
    std::ifstream in(arg + 1);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

int usage() {
    std::fprintf(stderr,
                 "usage: vesperlyn-deepbench RE IM WIDTH ITER [--size WxH] [--type 1|2]\n"
                 "       [--method perturbation|direct] [--every K] [--threads N]\n"
                 "RE and IM may be @FILE. The size is in pixels (1920x1080 by default).\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return usage();
    vesper::DeepView view;
    view.centreRe = textOf(argv[1]);
    view.centreIm = textOf(argv[2]);
    view.width = argv[3];
    view.maxIterations = std::atoll(argv[4]);
    int width = 1920, height = 1080, every = 1, threads = 0, type = 1;
    vesper::DeepMethod method = vesper::DeepMethod::Perturbation;
    for (int i = 5; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const char* val = argv[i + 1];
        if (opt == "--size") {
            if (std::sscanf(val, "%dx%d", &width, &height) != 2) return usage();
        } else if (opt == "--method") {
            method = std::strcmp(val, "direct") == 0 ? vesper::DeepMethod::Direct
                                                     : vesper::DeepMethod::Perturbation;
        } else if (opt == "--every") {
            every = std::max(1, std::atoi(val));
        } else if (opt == "--threads") {
            threads = std::atoi(val);
        } else if (opt == "--type") {
            type = std::atoi(val);
        } else {
            return usage();
        }
    }
    if (width < 2 || height < 2 || width > 30000 || height > 30000) return usage();
    const int32_t sw = width - 1, sh = height - 1;
    vesper::FractalSettings settings;
    settings.fractalType = static_cast<int16_t>(type);
    vesper::applyTypeDefaults(settings);

    // The preparation alone, for its time and memory.
    Clock::time_point t = Clock::now();
    auto deep = vesper::DeepRender::make(settings, view, sw, sh, method);
    const double prepare = since(t);
    if (!deep) {
        std::fprintf(stderr, "vesperlyn-deepbench: the window does not parse\n");
        return 2;
    }
    const std::size_t entries = deep->referenceEntries();
    const std::size_t bytes = deep->referenceBytes();
    deep.reset();

    vesper::Engine engine;
    engine.setThreads(threads);
    std::vector<vesper::PixelPos> pixels;
    for (int y = 0; y <= sh; y += every)
        for (int x = 0; x <= sw; x += every)
            pixels.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    std::vector<int16_t> colours(pixels.size());
    std::vector<int32_t> counts(pixels.size());
    t = Clock::now();
    engine.prepareDeepRender(settings, view, sw, sh, 256, '1', method);
    const double prepared = since(t);
    // The pool's threads start once in a run of the program, not for every picture:
    // started here, their start is timed on its own and kept out of the pixels'.
    t = Clock::now();
    engine.runOnThreads(engine.threads(), [](int) {});
    const double poolStart = since(t);
    t = Clock::now();
    engine.evaluateBatch(pixels.data(), pixels.size(), colours.data(), counts.data());
    const double pixelTime = since(t);
    const double whole = double(width) * height / double(pixels.size());
    int32_t most = 0;
    std::set<int32_t> distinct;
    for (int32_t n : counts) {
        most = std::max(most, n);
        distinct.insert(n);
    }
    std::printf("picture %dx%d, width %s, limit %lld, %s, %zu pixels evaluated\n", width, height,
                view.width.c_str(), static_cast<long long>(view.maxIterations),
                method == vesper::DeepMethod::Direct ? "direct" : "perturbation", pixels.size());
    std::printf("preparation %.3f s (reference entries %zu, %zu bytes, %.1f bytes/entry)\n",
                prepare, entries, bytes, entries ? double(bytes) / double(entries) : 0.0);
    std::printf("pool start %.4f s (%d threads)\n", poolStart, engine.threads());
    std::printf("pixels %.4f s, whole picture %.4f s, with preparation %.4f s\n", pixelTime,
                pixelTime * whole, pixelTime * whole + prepared);
    std::printf("largest count %d, %zu distinct counts\n", most, distinct.size());
    return 0;
}

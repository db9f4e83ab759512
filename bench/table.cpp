// `make bench`: the speed table. For each benchmark view it times the engine's batch
// form on whole pictures (the plain scalar path, the fast path on one thread and on
// every thread) and the renderer with each pass method, then renders a poster through
// the batch command and reports its peak memory. Figures are medians of repetitions.
//
//   vesperlyn-bench [--reps N] [--views V1,V3,...] [--methods 1TGB] [--paths 012] [--no-render]
//   [--no-poster]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/settings.h"
#include "files/paramfile.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "render/render.h"

namespace {

using namespace vesper;
using Clock = std::chrono::steady_clock;

struct View {
    const char* name;
    FractalSettings settings;
    int width, height;
};

FractalSettings typeDefaults(int16_t type) {
    FractalSettings s;
    s.fractalType = type;
    applyTypeDefaults(s);
    return s;
}

std::vector<View> allViews() {
    FractalSettings v1 = typeDefaults(1);
    v1.maxIterations = 80;
    FractalSettings v2 = v1;
    v2.maxIterations = 32767;
    FractalSettings v3 = v1;
    const double cx = -0.743643887, cy = 0.131825904;
    v3.viewLeft = cx - 0.000025;
    v3.viewRight = cx + 0.000025;
    v3.viewTop = cy - 0.00001875;
    v3.viewBottom = cy + 0.00001875;
    v3.maxIterations = 5000;
    FractalSettings v4 = v1;
    v4.maxIterations = 1000;
    FractalSettings v5 = typeDefaults(2);
    v5.maxIterations = 1000;
    FractalSettings v6 = typeDefaults(7);
    v6.maxIterations = 1000;
    return {{"V1", v1, 640, 480},   {"V2", v2, 640, 480}, {"V3", v3, 640, 480},
            {"V4", v4, 1920, 1080}, {"V5", v5, 640, 480}, {"V6", v6, 640, 480}};
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median of the times `run` reports over `reps` runs; heavy runs stop repeating once
// `budget` seconds are spent (one run at least), unless `minReps` asks for more.
double medianOf(int reps, int minReps, double budget, const std::function<double()>& run) {
    std::vector<double> times;
    const auto start = Clock::now();
    for (int r = 0; r < reps; ++r) {
        times.push_back(run());
        if (static_cast<int>(times.size()) >= minReps && secondsSince(start) > budget) break;
    }
    return median(times);
}

// The same for the wall time of `run`.
double medianSeconds(const std::function<void()>& run, int reps, int minReps, double budget) {
    return medianOf(reps, minReps, budget, [&] {
        const auto t = Clock::now();
        run();
        return secondsSince(t);
    });
}

struct Config {
    const char* name;
    EvalPath path;
    int threads;  // 0: every core
};
const Config kConfigs[] = {{"scalar, 1 thread", EvalPath::Scalar, 1},
                           {"fast, 1 thread", EvalPath::Fastest, 1},
                           {"fast, all threads", EvalPath::Fastest, 0}};

// Loop passes of every pixel's orbit, the measure of iterations performed: w columns and
// h + 1 rows (guessing evaluates the row below the surface too).
std::vector<int32_t> stepsOfEveryPixel(const Engine& engine, int w, int h) {
    ++h;
    std::vector<int32_t> steps(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int y = t; y < h; y += threads)
                for (int x = 0; x < w; ++x)
                    steps[static_cast<std::size_t>(y) * w + x] =
                        engine.traceOrbit(static_cast<int16_t>(x), static_cast<int16_t>(y)).steps;
        });
    for (std::thread& t : pool) t.join();
    return steps;
}

std::size_t pixelCount(const View& v) {
    return static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height);
}

void printHeader() {
    std::printf("%-4s %-6s %-18s %10s %10s %14s %9s %8s\n", "view", "method", "path", "wall ms",
                "pixels", "iterations", "G it/s", "vs scalar");
}

void printRow(const char* view, const char* method, const char* path, double seconds,
              long long pixels, long long iterations, double scalarRate) {
    const double rate = static_cast<double>(iterations) / seconds / 1e9;
    char ratio[32] = "";
    if (scalarRate > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", rate / scalarRate);
    std::printf("%-4s %-6s %-18s %10.1f %10lld %14lld %9.3f %8s\n", view, method, path,
                seconds * 1000, pixels, iterations, rate, ratio);
    std::fflush(stdout);
}

// A host with no keyboard and the real clock, for renders outside the program.
class QuietHost : public Host {
public:
    bool keyPressed() override { return false; }
    uint8_t readKey() override { return 13; }
    void delayMs(int) override {}
    uint32_t tickCount() override { return static_cast<uint32_t>(secondsSince(start_) * 18.2); }
    int mouseReset() override { return 0; }
    uint64_t clockSeed() override { return 1; }

private:
    Clock::time_point start_ = Clock::now();
};

// One fresh render of the view with the method, on a 16-colour surface of its size; the
// time is that of the render alone, not of setting up the surface.
struct RenderRun {
    long long pixels = 0;
    long long iterations = 0;
    double seconds = 0;
};
RenderRun renderOnce(const View& view, char method, Engine& engine, Host& host,
                     const std::vector<int32_t>* steps) {
    Video video(Adapter::Vga);
    if (view.width == 640 && view.height == 480) {
        video.setVideoMode(18);
    } else {
        video.setCustomSurface(18, view.width, view.height);
    }
    FileSystem fs;
    Pc pc{video, host, fs};
    FractalSettings settings = view.settings;
    settings.videoModeIndex = 7;
    RenderState state;
    char key = method;
    int32_t w = video.width() - 1, h = video.height() - 1;
    uint8_t lastKey = 0;
    std::vector<uint8_t> buffer(video.imageSize(0, 0, 250, 75));
    RenderEnv env{pc, engine, settings, state, key, w, h, lastKey, buffer};
    RenderRun run;
    if (steps) {
        env.onEvaluate = [&](int16_t x, int16_t y) {
            ++run.pixels;
            run.iterations += (*steps)[static_cast<std::size_t>(y) * view.width + x];
        };
    }
    const auto start = Clock::now();
    try {
        renderPicture(env, true);
    } catch (const SessionEnd&) {
        // the headless host ends the run at the elapsed-time box: the picture is done
    }
    run.seconds = secondsSince(start);
    return run;
}

long long peakKilobytesOfChild(const std::vector<std::string>& args, double* seconds) {
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The command's own report would land in the table.
        if (FILE* devnull = std::fopen("/dev/null", "w")) dup2(fileno(devnull), STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    *seconds = secondsSince(start);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    bool renders = true, poster = true;
    std::string only;
    std::string methods = "1TGB";
    std::string paths = "012";  // scalar, fast on one thread, fast on all
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc) {
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--views" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--paths" && i + 1 < argc) {
            paths = argv[++i];
        } else if (a == "--methods" && i + 1 < argc) {
            methods = argv[++i];
        } else if (a == "--no-render") {
            renders = false;
        } else if (a == "--no-poster") {
            poster = false;
        } else {
            std::fprintf(stderr,
                         "usage: vesperlyn-bench [--reps N] [--views V1,V3,...] [--methods 1TGB] "
                         "[--paths 012] [--no-render] [--no-poster]\n");
            return 2;
        }
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    {
        Engine probe;
        std::printf("cores: %d, fast path: %s, repetitions: %d (medians)\n\n", cores,
                    probe.evalPath() == EvalPath::Avx2 ? "AVX2" : "SSE2", reps);
    }

    struct Summary {
        std::string view;
        double rate[3];
    };
    std::vector<Summary> summaries;
    printHeader();
    for (const View& view : allViews()) {
        if (!only.empty() && only.find(view.name) == std::string::npos) continue;
        Engine engine;
        FractalSettings s = view.settings;
        engine.prepareRender(s, view.width - 1, view.height - 1, 16, '1');
        const std::vector<int32_t> steps = stepsOfEveryPixel(engine, view.width, view.height);
        long long iterations = 0;
        for (std::size_t i = 0; i < pixelCount(view); ++i) iterations += steps[i];
        std::vector<PixelPos> pixels;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x)
                pixels.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
        std::vector<int16_t> colours(pixels.size());

        // The whole picture through the batch form, as one batch.
        Summary sum{view.name, {0, 0, 0}};
        double scalarRate = 0;
        for (int c = 0; c < 3; ++c) {
            if (paths.find(static_cast<char>('0' + c)) == std::string::npos) continue;
            engine.setEvalPath(kConfigs[c].path);
            engine.setThreads(kConfigs[c].threads);
            const double t = medianSeconds(
                [&] { engine.evaluateBatch(pixels.data(), pixels.size(), colours.data()); }, reps,
                3, 1e9);
            sum.rate[c] = static_cast<double>(iterations) / t / 1e9;
            if (c == 0) scalarRate = sum.rate[0];
            printRow(view.name, "batch", kConfigs[c].name, t, static_cast<long long>(pixels.size()),
                     iterations, c == 0 ? 0 : scalarRate);
        }
        summaries.push_back(sum);

        if (!renders) continue;
        for (char method : methods) {
            const char name[2] = {method, 0};
            QuietHost host;
            Engine counting;
            const RenderRun counted = renderOnce(view, method, counting, host, &steps);
            double methodScalarRate = 0;  // the same method on the scalar path
            for (int c = 0; c < 3; ++c) {
                if (paths.find(static_cast<char>('0' + c)) == std::string::npos) continue;
                Engine e;
                e.setEvalPath(kConfigs[c].path);
                e.setThreads(kConfigs[c].threads);
                const double t = medianOf(reps, 1, 3.0, [&] {
                    return renderOnce(view, method, e, host, nullptr).seconds;
                });
                if (c == 0) methodScalarRate = static_cast<double>(counted.iterations) / t / 1e9;
                printRow(view.name, name, kConfigs[c].name, t, counted.pixels, counted.iterations,
                         c == 0 ? 0 : methodScalarRate);
            }
        }
    }

    // Rendering V3 in the program: the headless host polls the key script at every pixel.
    double interactiveRatio = 0;
    for (const View& view : allViews()) {
        if (std::string(view.name) != "V3" ||
            (!only.empty() && only.find("V3") == std::string::npos))
            continue;
        Video dummy(Adapter::Vga);
        std::string error;
        Engine batchEngine, programEngine;
        FractalSettings s = view.settings;
        batchEngine.prepareRender(s, view.width - 1, view.height - 1, 16, '1');
        std::vector<PixelPos> pixels;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x)
                pixels.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
        std::vector<int16_t> colours(pixels.size());
        // The two in turns, so that both meet the same state of a shared machine.
        std::vector<double> batchTimes, programTimes;
        const int turns = std::max(reps, 15);
        for (int r = 0; r < turns + 2; ++r) {
            auto t = Clock::now();
            batchEngine.evaluateBatch(pixels.data(), pixels.size(), colours.data());
            const double b = secondsSince(t);
            Video video(Adapter::Vga);
            HeadlessOptions options;
            options.realClock = true;
            auto host = HeadlessHost::create(video, options, &error);
            const double p = renderOnce(view, '1', programEngine, *host, nullptr).seconds;
            if (r < 2) continue;  // warming up
            batchTimes.push_back(b);
            programTimes.push_back(p);
        }
        const double batch = median(batchTimes);
        const double program = median(programTimes);
        interactiveRatio = program / batch;
        std::printf(
            "\nV3 in the program (method 1, headless, 640x480x16): %.1f ms; the same pixels as one "
            "batch: %.1f ms; ratio %.2f (target <= 1.3)\n",
            program * 1000, batch * 1000, interactiveRatio);
    }

    if (poster) {
        // V4's window at 8000x6000 through `vesperlyn render`, as a user would make a poster,
        // in a scratch folder that is removed afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesperlyn-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 1;
        const std::string dir = pattern;
        FractalSettings s = allViews()[3].settings;
        RenderState state;
        char key = '1';
        bool fullView = true;
        std::vector<uint8_t> bytes =
            writeParameters(StoredParams{s, state.resumeX, state.resumeY, key, fullView});
        const std::string frc = dir + "/v4.FRC";
        if (FILE* f = std::fopen(frc.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        double seconds = 0;
        const long long kb =
            peakKilobytesOfChild({VESPERLYN_PROGRAM, "render", frc, "--mode", "7", "--size",
                                  "8000x6000", "--png", dir + "/v4.png", "--quiet"},
                                 &seconds);
        if (kb < 0) {
            std::printf("\nposter: the render command failed\n");
        } else {
            std::printf(
                "\nposter V4 8000x6000, 1000 iterations, to PNG: %.1f s, peak memory %.1f MB "
                "(target < 200 MB)\n",
                seconds, static_cast<double>(kb) / 1024.0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::printf("\nTargets (pure batch, medians):\n");
    for (const Summary& s : summaries) {
        const double one = s.rate[1] / s.rate[0];
        const double all = s.rate[2] / s.rate[1];
        const bool map = s.view == "V2" || s.view == "V3" || s.view == "V4";
        const bool other = s.view == "V5" || s.view == "V6";
        std::printf("  %s: fast/scalar on 1 thread %.2fx", s.view.c_str(), one);
        if (map || other) std::printf(" (target >= %dx)", map ? 5 : 3);
        std::printf("; all threads / 1 thread %.2fx", all);
        if (map) std::printf(" (target >= %.1fx = 0.8 x %d cores)", 0.8 * cores, cores);
        std::printf("\n");
    }
    return 0;
}

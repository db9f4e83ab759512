// `make bench`: the speed table, with a bare escape-time kernel measured beside Vesperlyn in
// the same run. For each benchmark view it times the engine's batch form and the renderer
// with each pass method, on one thread and on every thread, in turns with the kernel; then
// the whole program as a user runs it (child processes, the kernel's included), a sweep of
// picture heights, start-up, a poster's peak memory, and the targets with PASS or MISS.
// Figures are medians of repetitions.
//
// The kernel is the reference program's `refill-settle` (the same arithmetic and settled-point
// test as the engine, nothing else); without --kernel, or when it does not run, the table
// shows Vesperlyn's figures alone.
//
//   vesperlyn-bench [--kernel PATH] [--reps N] [--views V1,V3,...] [--methods 1TGB]
//   [--paths 012] [--no-render] [--no-process] [--no-sweep] [--sweep-methods 1TGB]
//   [--no-poster]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

extern char** environ;

namespace {

using namespace vesper;
using Clock = std::chrono::steady_clock;

struct View {
    const char* name;
    FractalSettings settings;
    int width, height;
    bool mandelbrot;  // the kernel computes this picture too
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
    v2.maxIterations = 30000;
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
    return {{"V1", v1, 1920, 1440, true}, {"V2", v2, 1920, 1440, true},
            {"V3", v3, 1920, 1440, true}, {"V4", v4, 1920, 1080, true},
            {"V5", v5, 640, 480, false},  {"V6", v6, 640, 480, false}};
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> times) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

std::string sizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// ---- child processes ----------------------------------------------------------------

struct ChildRun {
    bool ok = false;
    double seconds = 0;    // from spawning to reaping: what the user waits for
    long long peakKb = 0;  // the child's peak resident memory
    std::string output;    // its standard output, when asked for
};

// Runs `args` (args[0] a path) with standard output captured or thrown away. posix_spawn
// does not copy this process's memory, so the bench's own size does not enter the time.
ChildRun runChild(const std::vector<std::string>& args, bool capture) {
    ChildRun run;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (capture && pipe(fds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
        close(fds[1]);
        if (spawned == 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, n);
        }
        close(fds[0]);
    }
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) return run;
    run.seconds = secondsSince(start);
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The bare kernel as a child process. Its own report gives the time of the loop alone
// (without start-up and tables), the figure to set beside an in-process one.
class Kernel {
public:
    explicit Kernel(std::string path) : path_(std::move(path)) {
        if (!path_.empty() && access(path_.c_str(), X_OK) != 0) {
            why_ = path_ + " is not there";
            path_.clear();
        } else if (path_.empty()) {
            why_ = "no bare kernel given (--kernel PATH)";
        }
    }
    bool available() const { return !path_.empty(); }
    const std::string& why() const { return why_; }

    std::vector<std::string> command(const View& v, int threads) const {
        const FractalSettings& s = v.settings;
        auto number = [](double d) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", d);
            return std::string(text);
        };
        return {path_,
                "refill-settle",
                "--window",
                number(std::min(s.viewLeft, s.viewRight)),
                number(std::max(s.viewLeft, s.viewRight)),
                number(std::min(s.viewTop, s.viewBottom)),
                number(std::max(s.viewTop, s.viewBottom)),
                "--size",
                sizeText(v.width, v.height),
                "--maxiter",
                std::to_string(s.maxIterations),
                "--threads",
                std::to_string(threads),
                "--dynamic"};
    }

    // The loop's own time in seconds, or nothing when the kernel failed (it is then left
    // out for the rest of the run).
    std::optional<double> loopSeconds(const View& v, int threads) {
        if (!available()) return std::nullopt;
        const ChildRun run = runChild(command(v, threads), true);
        const std::size_t at = run.output.find("time_ms_median=");
        if (!run.ok || at == std::string::npos) {
            fail();
            return std::nullopt;
        }
        return std::atof(run.output.c_str() + at + std::strlen("time_ms_median=")) / 1000.0;
    }

    // The kernel's whole process in seconds.
    std::optional<double> processSeconds(const View& v, int threads) {
        if (!available()) return std::nullopt;
        const ChildRun run = runChild(command(v, threads), false);
        if (!run.ok) {
            fail();
            return std::nullopt;
        }
        return run.seconds;
    }

private:
    void fail() {
        why_ = path_ + " did not run";
        std::printf("  (the bare kernel %s did not run; its figures are left out from here)\n",
                    path_.c_str());
        path_.clear();
    }

    std::string path_;
    std::string why_;
};

// ---- in-process renders -------------------------------------------------------------

// A host with no keyboard and the real clock, for renders outside the program. It answers
// polls as `vesperlyn render --quiet` does: every poll finds nothing and the renderer may
// take them a great many at once, so the passes run here on the same quiet-run paths the
// render command takes, and the table measures the program's own path.
class QuietHost : public Host {
public:
    bool keyPressed() override { return false; }
    uint32_t quietPolls() override { return kManyPolls; }
    uint8_t readKey() override { return 13; }
    void delayMs(int) override {}
    uint32_t tickCount() override { return static_cast<uint32_t>(secondsSince(start_) * 18.2); }
    int mouseReset() override { return 0; }
    uint64_t clockSeed() override { return 1; }

private:
    static constexpr uint32_t kManyPolls = uint32_t{1} << 30;  // the render command's answer
    Clock::time_point start_ = Clock::now();
};

// One fresh render of the view with the method, on a 16-colour surface of its size (as
// `render --mode 7 --size WxH` makes it); the time is that of the render alone, not of
// setting up the surface.
struct RenderRun {
    long long pixels = 0;  // evaluated, when counted
    double seconds = 0;
};
RenderRun renderOnce(const View& view, char method, Engine& engine, Host& host, bool count) {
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
    std::atomic<long long> evaluated{0};
    if (count) env.onEvaluate = [&](int16_t, int16_t) { ++evaluated; };
    const auto start = Clock::now();
    try {
        renderPicture(env, true);
    } catch (const SessionEnd&) {
        // the headless host ends the run at the elapsed-time box: the picture is done
    }
    return {evaluated.load(), secondsSince(start)};
}

struct PathConfig {
    char code;
    const char* name;
    EvalPath path;
    int threads;  // 0: every core
};
const PathConfig kPaths[] = {{'0', "scalar, 1", EvalPath::Scalar, 1},
                             {'1', "1", EvalPath::Fastest, 1},
                             {'2', "all", EvalPath::Fastest, 0}};

// What a row of the main table measures: the batch form or a pass method.
constexpr char kBatch = 'b';

std::string methodName(char m) { return m == kBatch ? "batch" : std::string(1, m); }

// Medians of the main table, for the targets: (view, method, threads) -> seconds.
struct Measured {
    std::map<std::string, double> vesperlyn;
    std::map<std::string, double> kernel;
    static std::string key(const std::string& view, char method, int threads) {
        return view + "/" + method + "/" + std::to_string(threads);
    }
    std::optional<double> get(const std::map<std::string, double>& m, const std::string& k) const {
        auto it = m.find(k);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
};

std::string ms(std::optional<double> seconds) {
    if (!seconds) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *seconds * 1000);
    return text;
}
std::string ratioText(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", *a / *b);
    return text;
}

// One view on one path: every row (the batch form and each method) once a round, with the
// kernel once a round beside them, until `reps` rounds or, after three, `budget` seconds.
void measureGroup(const View& view, const PathConfig& path, const std::string& methods, int reps,
                  double budget, Kernel& kernel, Measured& measured) {
    const bool withKernel = view.mandelbrot && path.path != EvalPath::Scalar;
    std::vector<char> rows;
    for (char m : methods) rows.push_back(m);

    // Each row keeps its engine (and so its threads) across the rounds.
    std::vector<std::unique_ptr<Engine>> engines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        engines.push_back(std::make_unique<Engine>());
        engines.back()->setEvalPath(path.path);
        engines.back()->setThreads(path.threads);
    }
    QuietHost host;
    std::vector<long long> pixels(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] != kBatch) {
            Engine counting;
            counting.setEvalPath(path.path);
            pixels[i] = renderOnce(view, rows[i], counting, host, true).pixels;
        }

    // The batch form: the whole picture as one batch.
    FractalSettings s = view.settings;
    std::vector<PixelPos> all;
    std::vector<int16_t> colours;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == kBatch)
            engines[i]->prepareRender(s, view.width - 1, view.height - 1, 16, '1');
    if (std::find(rows.begin(), rows.end(), kBatch) != rows.end()) {
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x)
                all.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
        colours.resize(all.size());
    }

    std::vector<std::vector<double>> times(rows.size());
    std::vector<double> kernelTimes;
    const auto start = Clock::now();
    for (int round = 0; round < reps; ++round) {
        if (withKernel)
            if (auto k = kernel.loopSeconds(view, path.threads)) kernelTimes.push_back(*k);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == kBatch) {
                Engine& e = *engines[i];
                const auto t = Clock::now();
                e.evaluateBatch(all.data(), all.size(), colours.data());
                times[i].push_back(secondsSince(t));
            } else {
                times[i].push_back(renderOnce(view, rows[i], *engines[i], host, false).seconds);
            }
        }
        // Pictures that take long repeat less: three rounds once the budget is spent, one
        // when a round alone spends three budgets.
        if ((round + 1 >= 3 && secondsSince(start) > budget) || secondsSince(start) > 3 * budget)
            break;
    }

    std::optional<double> k;
    if (!kernelTimes.empty()) k = median(kernelTimes);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double v = median(times[i]);
        const long long px = rows[i] == kBatch ? static_cast<long long>(all.size()) : pixels[i];
        std::printf("%-4s %-9s %6d  %-6s %-9s %10lld %8zu %12s %10s %8s\n", view.name,
                    sizeText(view.width, view.height).c_str(), view.settings.maxIterations,
                    methodName(rows[i]).c_str(), path.name, px, times[i].size(), ms(v).c_str(),
                    ms(k).c_str(), ratioText(v, k).c_str());
        if (path.path != EvalPath::Scalar) {
            measured.vesperlyn[Measured::key(view.name, rows[i], path.threads)] = v;
            if (k) measured.kernel[Measured::key(view.name, rows[i], path.threads)] = *k;
        }
    }
    std::fflush(stdout);
}

// ---- whole processes ----------------------------------------------------------------

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesperlyn-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // The view as a parameter file; its method line is T, the runs choose with --method.
    std::string writeView(const View& view) {
        FractalSettings s = view.settings;
        RenderState state;
        char key = 'T';
        bool fullView = true;
        const std::vector<uint8_t> bytes =
            writeParameters(StoredParams{s, state.resumeX, state.resumeY, key, fullView});
        const std::string file = path_ + "/" + view.name + ".FRC";
        if (FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return file;
    }

private:
    std::string path_;
};

// `vesperlyn render` of the file at the view's size; threads 0 leaves the program its default
// of every core.
std::vector<std::string> renderCommand(const std::string& program, const std::string& frc,
                                       const View& view, char method, int threads,
                                       const std::string& png) {
    std::vector<std::string> args = {program,
                                     "render",
                                     frc,
                                     "--mode",
                                     "7",
                                     "--size",
                                     sizeText(view.width, view.height),
                                     "--method",
                                     std::string(1, method),
                                     "--png",
                                     png,
                                     "--quiet"};
    if (threads > 0) {
        args.push_back("--threads");
        args.push_back(std::to_string(threads));
    }
    return args;
}

struct ProcessFigures {
    // method -> threads -> median seconds
    std::map<char, std::map<int, double>> vesperlyn;
    std::map<int, double> kernel;
};

// V3 as a user renders it: `vesperlyn render ... --png` for each method, and the kernel's
// whole process, in turns.
ProcessFigures measureProcesses(const std::string& program, const View& view,
                                const std::string& methods, int reps, ScratchDir& dir,
                                Kernel& kernel, int& failures) {
    ProcessFigures figures;
    const std::string frc = dir.writeView(view);
    const std::string png = dir.path() + "/out.png";
    for (int threads : {0, 1}) {
        // Quick runs repeat more: the noise of a shared machine is a larger part of them.
        const int rounds = threads == 0 ? 3 * reps : reps;
        std::map<char, std::vector<double>> times;
        std::vector<double> kernelTimes;
        const auto start = Clock::now();
        bool failed = false;
        for (int r = 0; r < rounds && !failed; ++r) {
            if (auto k = kernel.processSeconds(view, threads)) kernelTimes.push_back(*k);
            for (char m : methods) {
                const ChildRun run =
                    runChild(renderCommand(program, frc, view, m, threads, png), false);
                if (!run.ok) {
                    std::printf("  the render command failed (method %c)\n", m);
                    ++failures;
                    failed = true;
                    break;
                }
                times[m].push_back(run.seconds);
            }
            if (r + 1 >= 3 && secondsSince(start) > 20) break;
        }
        std::optional<double> k;
        if (!kernelTimes.empty()) k = figures.kernel[threads] = median(kernelTimes);
        for (char m : methods) {
            if (times[m].empty()) continue;
            const double v = figures.vesperlyn[m][threads] = median(times[m]);
            std::printf("%-4s %-9s %6d  %-6c %-9s %10s %8zu %12s %10s %8s\n", view.name,
                        sizeText(view.width, view.height).c_str(), view.settings.maxIterations, m,
                        threads == 0 ? "all" : "1", "png", times[m].size(), ms(v).c_str(),
                        ms(k).c_str(), ratioText(v, k).c_str());
        }
    }
    std::fflush(stdout);
    return figures;
}

// Start-up: the median whole-process time of each command, in turns.
std::vector<double> measureStartup(const std::vector<std::vector<std::string>>& commands,
                                   int rounds) {
    std::vector<std::vector<double>> times(commands.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (static_cast<int>(times[i].size()) < r) continue;  // it failed before
            const ChildRun run = runChild(commands[i], false);
            if (run.ok) times[i].push_back(run.seconds);
        }
    std::vector<double> medians;
    for (const auto& t : times) medians.push_back(t.empty() ? -1 : median(t));
    return medians;
}

// ---- the height sweep ---------------------------------------------------------------

struct HeightCost {
    int height;
    double nsPerPixel;
};

// V1 at width 1920 and many heights, in-process on every core: the time per pixel of each.
// Short pictures run several times a round (up to 16), so that every height gets a more
// even share of the time.
const std::vector<int> kHeights = {100,  128,  199,  200,  201,  256,  333,  350,  480,  512,
                                   600,  719,  720,  721,  768,  900,  1000, 1024, 1079, 1080,
                                   1081, 1200, 1439, 1440, 1441, 1600, 1800, 2000, 2048, 2159,
                                   2160, 2161, 2400, 2880, 3000, 3500, 4000, 4095, 4096};
std::vector<HeightCost> sweepHeights(View view, const std::vector<int>& heights, char method,
                                     int rounds) {
    view.width = 1920;
    Engine engine;
    QuietHost host;
    std::vector<std::vector<double>> perPixel(heights.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < heights.size(); ++i) {
            view.height = heights[i];
            const double pixels = 1920.0 * heights[i];
            const int repeats = std::clamp(static_cast<int>(1920.0 * 1440.0 / pixels), 1, 16);
            for (int k = 0; k < repeats; ++k)
                perPixel[i].push_back(renderOnce(view, method, engine, host, false).seconds /
                                      pixels * 1e9);
        }
    std::vector<HeightCost> costs;
    for (std::size_t i = 0; i < heights.size(); ++i)
        costs.push_back({heights[i], median(perPixel[i])});
    return costs;
}

// The machine's load average over the last minute, or "?" where the system keeps none: the
// other work on a shared machine is part of every figure.
std::string loadAverage() {
    double load = 0;
    FILE* f = std::fopen("/proc/loadavg", "r");
    const bool ok = f && std::fscanf(f, "%lf", &load) == 1;
    if (f) std::fclose(f);
    if (!ok) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", load);
    return text;
}

// ---- the targets --------------------------------------------------------------------

void printTarget(const std::string& what, const char* limit,
                 const std::vector<std::string>& cells) {
    std::printf("  %-62s %-8s", what.c_str(), limit);
    for (const std::string& c : cells) std::printf(" %-13s", c.c_str());
    std::printf("\n");
}

// "0.93x PASS" for a ratio that should be at most (or at least) the limit; "-" for none.
std::string verdict(std::optional<double> ratio, double limit, bool atMost) {
    if (!ratio) return "-";
    const bool pass = atMost ? *ratio <= limit : *ratio >= limit;
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx %s", *ratio, pass ? "PASS" : "MISS");
    return text;
}
std::optional<double> divide(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
}

}  // namespace

int main(int argc, char** argv) {
    const auto benchStart = Clock::now();
    int reps = 5;
    bool renders = true, poster = true, processes = true, sweep = true;
    std::string only;
    std::string methods = "1TGB";
    std::string sweepMethods = "1";
    std::string paths = "12";  // fast on one thread and on all; 0 adds the scalar path
    std::string kernelPath;
    std::string program = VESPERLYN_PROGRAM;  // what the whole-process rows run
    int width = 0, height = 0;                // the views' own sizes
    std::vector<int> heights = kHeights;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc) {
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--kernel" && i + 1 < argc) {
            kernelPath = argv[++i];
        } else if (a == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (a == "--size" && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 && width > 0 &&
                   height > 0 && width <= 16384 && height <= 16384) {
            ++i;
        } else if (a == "--heights" && i + 1 < argc) {
            heights.clear();
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                const long h = std::strtol(p, &end, 10);
                if (end == p || h < 1 || h > 16384) break;
                heights.push_back(static_cast<int>(h));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (a == "--views" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--paths" && i + 1 < argc) {
            paths = argv[++i];
        } else if (a == "--methods" && i + 1 < argc) {
            methods = argv[++i];
        } else if (a == "--sweep-methods" && i + 1 < argc) {
            sweepMethods = argv[++i];
        } else if (a == "--no-render") {
            renders = false;
        } else if (a == "--no-process") {
            processes = false;
        } else if (a == "--no-sweep") {
            sweep = false;
        } else if (a == "--no-poster") {
            poster = false;
        } else {
            const bool help = a == "--help";
            std::fprintf(help ? stdout : stderr,
                         "usage: vesperlyn-bench [--kernel PATH] [--program PATH] [--reps N] "
                         "[--views V1,V3,...] "
                         "[--size WxH] [--methods 1TGB] [--paths 012] [--no-render] "
                         "[--no-process] [--no-sweep] [--sweep-methods 1TGB] [--heights H,H,...] "
                         "[--no-poster]\n");
            return help ? 0 : 2;
        }
    }
    if (heights.empty()) heights = kHeights;
    // Every view at one size, for a quick look (the targets are set at the views' own).
    std::vector<View> views = allViews();
    if (width > 0)
        for (View& v : views) v.width = width, v.height = height;
    auto view = [&](const char* name) {
        for (const View& v : views)
            if (std::strcmp(v.name, name) == 0) return v;
        assert(false);
        return views[0];
    };
    int failures = 0;
    methods.erase(std::remove_if(methods.begin(), methods.end(),
                                 [](char m) { return std::strchr("1TGB", m) == nullptr; }),
                  methods.end());
    auto wanted = [&](const char* view) {
        return only.empty() || only.find(view) != std::string::npos;
    };
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    Kernel kernel(kernelPath);
    {
        Engine probe;
        std::printf(
            "Vesperlyn beside the bare kernel: %d cores, fast path %s, medians of up to %d "
            "rounds; load average %s\n",
            cores, probe.evalPath() == EvalPath::Avx2 ? "AVX2" : "SSE2", reps,
            loadAverage().c_str());
        if (kernel.available())
            std::printf("bare kernel: %s refill-settle, measured in turns with each row\n",
                        kernelPath.c_str());
        else
            std::printf("bare kernel: %s; Vesperlyn's figures alone\n", kernel.why().c_str());
    }

    // ---- the main table: in-process ------------------------------------------------
    Measured measured;
    std::printf(
        "\nIn-process (no file): Vesperlyn's render alone (its engine and threads kept between "
        "rounds, as in the program),\nthe kernel's loop alone (its own report; it starts its "
        "threads each time)\n");
    std::printf("%-4s %-9s %6s  %-6s %-9s %10s %8s %12s %10s %8s\n", "view", "size", "iter",
                "method", "threads", "evaluated", "rounds", "vesperlyn ms", "kernel ms", "ratio");
    for (const View& v : views) {
        if (!wanted(v.name)) continue;
        for (const PathConfig& path : kPaths) {
            if (paths.find(path.code) == std::string::npos) continue;
            const std::string rows = std::string(1, kBatch) + (renders ? methods : "");
            // The heavy single-thread pictures stop at three rounds once this is spent.
            measureGroup(v, path, rows, reps, 8.0, kernel, measured);
        }
    }

    // ---- whole processes --------------------------------------------------------------
    ScratchDir dir;
    const View v3 = view("V3");
    ProcessFigures process;
    std::vector<double> startup;
    const bool doProcesses = processes && dir.ok() && wanted("V3");
    if (doProcesses) {
        std::printf(
            "\nWhole process: `vesperlyn render V3.FRC --mode 7 --size %s --method M "
            "[--threads 1] --png OUT --quiet`\nbeside the kernel's whole process (start-up, "
            "tables, loop)\n",
            sizeText(v3.width, v3.height).c_str());
        std::printf("%-4s %-9s %6s  %-6s %-9s %10s %8s %12s %10s %8s\n", "view", "size", "iter",
                    "method", "threads", "output", "rounds", "vesperlyn ms", "kernel ms", "ratio");
        process = measureProcesses(program, v3, methods, reps, dir, kernel, failures);
    }
    if (processes && dir.ok()) {
        View tiny = view("V1");
        tiny.width = tiny.height = 1;
        const std::string frc = dir.writeView(tiny);
        startup =
            measureStartup({{program, "--version"},
                            renderCommand(program, frc, tiny, '1', 0, dir.path() + "/tiny.png"),
                            {"/bin/true"}},
                           12 * reps);
        for (double t : startup)
            if (t < 0) ++failures;
        auto msText = [](double seconds) {
            if (seconds < 0) return std::string("failed");
            char text[32];
            std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
            return std::string(text);
        };
        std::printf(
            "\nStart-up, whole process (%d rounds, medians): vesperlyn --version %s; a 1-pixel "
            "render to PNG %s; /bin/true %s (the floor of starting a process here)\n",
            12 * reps, msText(startup[0]).c_str(), msText(startup[1]).c_str(),
            msText(startup[2]).c_str());
    }

    // ---- heights ---------------------------------------------------------------------
    std::map<char, std::vector<HeightCost>> sweeps;
    if (sweep) {
        std::printf(
            "\nHeights: V1 at width 1920, every core, in-process; time per pixel against the "
            "best height's\n");
        for (char m : sweepMethods) {
            if (!std::strchr("1TGB", m)) continue;
            std::vector<HeightCost> costs = sweepHeights(view("V1"), heights, m, std::max(3, reps));
            double best = costs[0].nsPerPixel;
            for (const HeightCost& c : costs) best = std::min(best, c.nsPerPixel);
            std::printf("  method %c, ns per pixel:", m);
            for (std::size_t i = 0; i < costs.size(); ++i)
                std::printf("%s%d:%.2f", i % 8 ? "  " : "\n    ", costs[i].height,
                            costs[i].nsPerPixel);
            std::vector<HeightCost> worst = costs;
            std::sort(worst.begin(), worst.end(), [](const HeightCost& a, const HeightCost& b) {
                return a.nsPerPixel > b.nsPerPixel;
            });
            std::printf("\n    worst:");
            for (std::size_t i = 0; i < std::min<std::size_t>(5, worst.size()); ++i)
                std::printf(" %d (%.2fx)", worst[i].height, worst[i].nsPerPixel / best);
            std::printf("\n");
            sweeps[m] = costs;
        }
        std::fflush(stdout);
    }

    // ---- other rows kept from earlier tables --------------------------------------------
    // Rendering V3 in the program: the headless host polls the key script at every pixel.
    if (renders && wanted("V3")) {
        View small = v3;
        if (width == 0) small.width = 640, small.height = 480;
        std::string error;
        Engine batchEngine, programEngine;
        FractalSettings s = small.settings;
        batchEngine.prepareRender(s, small.width - 1, small.height - 1, 16, '1');
        std::vector<PixelPos> pixels;
        for (int y = 0; y < small.height; ++y)
            for (int x = 0; x < small.width; ++x)
                pixels.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
        std::vector<int16_t> colours(pixels.size());
        // The two in turns, so that both meet the same state of a shared machine.
        std::vector<double> batchTimes, programTimes;
        const int turns = 3 * reps;
        for (int r = 0; r < turns + 2; ++r) {
            auto t = Clock::now();
            batchEngine.evaluateBatch(pixels.data(), pixels.size(), colours.data());
            const double b = secondsSince(t);
            Video video(Adapter::Vga);
            HeadlessOptions options;
            options.realClock = true;
            auto host = HeadlessHost::create(video, options, &error);
            const double p = renderOnce(small, '1', programEngine, *host, false).seconds;
            if (r < 2) continue;  // warming up
            batchTimes.push_back(b);
            programTimes.push_back(p);
        }
        std::printf(
            "\nV3 in the program (method 1, headless, %sx16): %.1f ms; the same pixels as "
            "one batch: %.1f ms; ratio %.2f (target <= 1.3)\n",
            sizeText(small.width, small.height).c_str(), median(programTimes) * 1000,
            median(batchTimes) * 1000,
            programTimes.empty() ? 0 : median(programTimes) / median(batchTimes));
    }

    if (poster && dir.ok()) {
        // V4's window at 8000x6000 through `vesperlyn render`, as a user would make a poster.
        View big = view("V4");
        big.width = 8000;
        big.height = 6000;
        const std::string frc = dir.writeView(big);
        const ChildRun run =
            runChild(renderCommand(program, frc, big, '1', 0, dir.path() + "/v4.png"), false);
        if (!run.ok) {
            ++failures;
            std::printf("\nposter: the render command failed\n");
        } else {
            std::printf(
                "\nposter V4 8000x6000, 1000 iterations, to PNG: %.1f s, peak memory %.1f MB "
                "(target < 200 MB)\n",
                run.seconds, static_cast<double>(run.peakKb) / 1024.0);
        }
    }

    // ---- targets -------------------------------------------------------------------------
    std::printf("\nTargets, %d cores (\"in-process\" and \"whole process\" as above)\n", cores);
    if (width > 0) std::printf("  (set for the views' own sizes, measured here at --size)\n");
    printTarget("", "limit", [&] {
        std::vector<std::string> heads;
        for (char m : methods) heads.push_back(std::string("method ") + m);
        return heads;
    }());
    auto perMethod = [&](const std::function<std::optional<double>(char)>& ratio, double limit,
                         bool atMost) {
        std::vector<std::string> cells;
        for (char m : methods) cells.push_back(verdict(ratio(m), limit, atMost));
        return cells;
    };
    auto processFigure = [&](char m, int threads) -> std::optional<double> {
        auto it = process.vesperlyn.find(m);
        if (it == process.vesperlyn.end() || !it->second.count(threads)) return std::nullopt;
        return it->second.at(threads);
    };
    auto kernelProcess = [&](int threads) -> std::optional<double> {
        if (!process.kernel.count(threads)) return std::nullopt;
        return process.kernel.at(threads);
    };
    auto sized = [&](const View& v, const std::string& rest) {
        return std::string(v.name) + " " + sizeText(v.width, v.height) + rest;
    };
    if (doProcesses) {
        printTarget(sized(v3, " --png, all threads, whole process / kernel's"), "<= 1.0x",
                    perMethod([&](char m) { return divide(processFigure(m, 0), kernelProcess(0)); },
                              1.0, true));
    }
    if (renders && wanted("V3")) {
        printTarget(sized(v3, ", 1 thread, no file, in-process / kernel's loop"), "<= 1.0x",
                    perMethod(
                        [&](char m) {
                            const std::string k = Measured::key("V3", m, 1);
                            return divide(measured.get(measured.vesperlyn, k),
                                          measured.get(measured.kernel, k));
                        },
                        1.0, true));
    }
    if (doProcesses) {
        printTarget(
            sized(v3, " --png, " + std::to_string(cores) + " threads over 1, whole process"),
            ">= 10x",
            perMethod([&](char m) { return divide(processFigure(m, 1), processFigure(m, 0)); },
                      10.0, false));
    }
    if (renders) {
        for (const char* name : {"V2", "V3"}) {
            if (!wanted(name)) continue;
            printTarget(sized(view(name), ", all threads, in-process / single pass"), "<= 1.5x",
                        perMethod(
                            [&](char m) -> std::optional<double> {
                                if (m == '1') return std::nullopt;
                                return divide(
                                    measured.get(measured.vesperlyn, Measured::key(name, m, 0)),
                                    measured.get(measured.vesperlyn, Measured::key(name, '1', 0)));
                            },
                            1.5, true));
        }
    }
    // The rest are one figure each.
    for (const auto& [m, costs] : sweeps) {
        double best = costs[0].nsPerPixel, worst = 0;
        int worstHeight = 0, bestHeight = costs[0].height;
        for (const HeightCost& c : costs) {
            if (c.nsPerPixel < best) best = c.nsPerPixel, bestHeight = c.height;
            if (c.nsPerPixel > worst) worst = c.nsPerPixel, worstHeight = c.height;
        }
        printTarget("V1 1920 wide, method " + std::string(1, m) + ", per pixel: worst height " +
                        std::to_string(worstHeight) + " / best " + std::to_string(bestHeight),
                    "<= 1.2x", {verdict(worst / best, 1.2, true)});
    }
    if (!startup.empty()) {
        auto msVerdict = [](double seconds) {
            if (seconds < 0) return std::string("failed");
            char text[32];
            std::snprintf(text, sizeof text, "%.2f ms %s", seconds * 1000,
                          seconds <= 0.002 ? "PASS" : "MISS");
            return std::string(text);
        };
        printTarget("vesperlyn --version, whole process", "<= 2 ms", {msVerdict(startup[0])});
        printTarget("a 1-pixel render to PNG, whole process", "<= 2 ms", {msVerdict(startup[1])});
    }
    std::printf("\n(the bench took %.0f s; load average at the end %s)\n", secondsSince(benchStart),
                loadAverage().c_str());
    if (failures > 0) {
        std::printf("%d measurement(s) failed: their commands did not run\n", failures);
        return 1;
    }
    return 0;
}

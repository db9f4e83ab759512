// `vesperlyn movie`: a zoom movie from keyframes. How the pieces fit:
//
//   - The keyframes (parameter files, and --to) give a MoviePath, which answers every
//     frame's window as the texts `render --center RE IM --width W --iter N` takes.
//   - Each frame is rendered by renderParameterFile from the first keyframe's file, the
//     same steps as `vesperlyn render` with that window, so a frame is exactly the picture
//     render gives. Workers render several frames at once, each on an engine of its own
//     with a share of the cores (small frames keep all cores busier that way).
//   - A frame goes to the frames folder as frame-NNNNNN.png (the program's PNG writer, a
//     hidden name renamed when complete), and/or to the video encoder, which runs on its
//     own thread and takes the frames in order while the workers render the next ones.
//   - Ctrl+C (SIGINT, or SIGTERM) is taken by a thread of its own: no new frame is
//     started, and the video is finished with the frames so far, so it plays. A second
//     one ends the process at once.
//   - A frames folder holds frames.txt, which says how many frames of what size the
//     movie has, so that `--encode DIR` knows when the folder is complete.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/moviepath.h"
#include "cli/options.h"
#include "cli/picture.h"
#include "cli/progress.h"
#include "engine/deepwindow.h"
#include "engine/engine.h"
#include "palette/palette.h"
#include "platform/movie/encoder.h"
#include "platform/pngio.h"
#include "platform/screenshot.h"

namespace vesper {

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kCmd = "movie";
constexpr const char* kManifestName = "frames.txt";
// The exit code of a movie stopped by Ctrl+C, as a shell reports a command it ended.
constexpr int kInterruptedExit = 130;

int fail(const std::string& message) {
    std::fprintf(stderr, "vesperlyn %s: %s\n", kCmd, message.c_str());
    return 2;
}

struct MovieRequest {
    std::optional<std::vector<std::string>> to;  // RE IM W
    double seconds = 5;                          // per pair of keyframes
    int fps = 30;
    bool fpsGiven = false;
    int width = 640, height = 480;
    int cycle = 0;  // palette steps per frame
    int crf = -1;   // the encoder's constant quality; -1: its default
    bool quiet = false, list = false, resume = false;
    std::optional<int> modeIndex;
    std::optional<char> method;
    Adapter adapter = Adapter::Vga;
    int threads = 0;  // every core
    DeepWindowRequest window;
    std::string out, framesDir, encodeDir;
    long part = 0, parts = 0;  // --part I/N; 0: the whole movie
};

OptionSpec textOption(std::string name, std::string valueName, std::string help, std::string what,
                      std::string& into) {
    return {name, std::move(valueName), std::move(help),
            [name, what, &into](const std::vector<std::string>& v) -> std::optional<std::string> {
                if (v[0].empty()) return name + " needs " + what;
                into = v[0];
                return std::nullopt;
            }};
}

CommandSpec movieSpec(MovieRequest& r) {
    using Values = std::vector<std::string>;
    using Refusal = std::optional<std::string>;
    CommandSpec spec;
    spec.command = kCmd;
    spec.synopsis =
        "Usage: vesperlyn movie KEY1.FRC [KEY2.FRC ...] [--to RE IM W] [options]\n"
        "           (--out NAME.mp4|NAME.webm | --frames DIR)\n"
        "       vesperlyn movie --encode DIR --out NAME.mp4|NAME.webm [--fps F]\n"
        "\n"
        "Makes a zoom movie through the keyframes' windows: from each keyframe to the next\n"
        "the width changes by the same factor every frame, and the centre moves so that one\n"
        "point of the plane stays where it is on the screen. Every frame is the picture\n"
        "`vesperlyn render KEY1.FRC --size WxH --center RE IM --width W --iter N` gives\n"
        "(--list prints each frame's window); the first keyframe gives everything but the\n"
        "window and the iteration limit.\n";
    spec.optionsTitle = "Options:";
    spec.options = {
        {"--to", "RE IM W",
         "the last keyframe's window: centre and width, decimal numbers of any length",
         [&r](const Values& v) -> Refusal {
             for (const std::string& text : v)
                 if (auto why = checkDecimal(text)) return "--to needs decimal numbers: " + *why;
             r.to = v;
             return std::nullopt;
         }},
        {"--seconds", "S", "seconds from one keyframe to the next (default 5)",
         [&r](const Values& v) -> Refusal {
             const auto s = parseReal(v[0]);
             if (!s || !(*s > 0) || *s > 86400)
                 return "--seconds needs a number above 0 and at most 86400, not '" + v[0] + "'";
             r.seconds = *s;
             return std::nullopt;
         }},
        wholeOption("--fps", "F", "frames a second (default 30)", 1, 240,
                    [&r](long f) {
                        r.fps = static_cast<int>(f);
                        r.fpsGiven = true;
                    }),
        {"--size", "WxH", "the frames' size, even numbers (default 640x480)",
         [&r](const Values& v) -> Refusal {
             const auto x = v[0].find('x');
             std::optional<long> w, h;
             if (x != std::string::npos) {
                 w = parseWhole(v[0].substr(0, x), 2, Video::kMaxSurfaceSide);
                 h = parseWhole(v[0].substr(x + 1), 2, Video::kMaxSurfaceSide);
             }
             if (!w || !h)
                 return "--size needs WIDTHxHEIGHT, each from 2 to 16384, not '" + v[0] + "'";
             if (*w % 2 != 0 || *h % 2 != 0)
                 return "--size needs even numbers (a video stores colour for each 2x2 block "
                        "of pixels), not '" +
                        v[0] + "'";
             r.width = static_cast<int>(*w);
             r.height = static_cast<int>(*h);
             return std::nullopt;
         }},
        {"--cycle", "[N]",
         "cycle the palette as the palette-cycle key does, N steps a frame (default 1)",
         [&r](const Values& v) -> Refusal {
             r.cycle = 1;
             if (v.empty()) return std::nullopt;
             const auto n = parseWhole(v[0], 1, 255);
             if (!n) return "--cycle needs a whole number from 1 to 255, not '" + v[0] + "'";
             r.cycle = static_cast<int>(*n);
             return std::nullopt;
         }},
        textOption("--out", "NAME", "write the movie: NAME.mp4 (H.264) or NAME.webm (VP9)",
                   "a file name", r.out),
        wholeOption("--crf", "Q",
                    "the video's quality, lower is better and larger: H.264 0..51 (default\n"
                    "20), VP9 0..63 (default 32)",
                    0, 63, [&r](long q) { r.crf = static_cast<int>(q); }),
        textOption("--frames", "DIR", "write every frame to DIR/frame-000001.png ...", "a folder",
                   r.framesDir),
        flagOption("--resume", "with --frames: keep the complete frames DIR holds already",
                   [&r] { r.resume = true; }),
        {"--part", "I/N",
         "with --frames: only the I-th of N runs of consecutive frames (I from 1),\n"
         "frames (I-1)*M/N+1 .. I*M/N of M, for one machine of many",
         [&r](const Values& v) -> Refusal {
             const auto slash = v[0].find('/');
             std::optional<long> i, n;
             if (slash != std::string::npos) {
                 n = parseWhole(v[0].substr(slash + 1), 1, 1000000);
                 if (n) i = parseWhole(v[0].substr(0, slash), 1, *n);
             }
             if (!i || !n) return "--part needs I/N with 1 <= I <= N, not '" + v[0] + "'";
             r.part = *i;
             r.parts = *n;
             return std::nullopt;
         }},
        textOption("--encode", "DIR", "encode the complete frames folder DIR into --out",
                   "a folder", r.encodeDir),
        flagOption("--list", "print each frame's number and window (RE IM W N) and stop",
                   [&r] { r.list = true; }),
        wholeOption("--mode", "N", "video mode 1..7 as render takes it (default: the adapter's)", 1,
                    7, [&r](long n) { r.modeIndex = static_cast<int>(n); }),
        methodOption("pass method 1, T, G or B; default: the first keyframe's",
                     [&r](char m) { r.method = m; }),
        adapterOption("vga (default), ega, cga or hercules", r.adapter),
        threadsOption("use at most N threads for rendering", r.threads),
        flagOption("--quiet", "no progress display and no summary line", [&r] { r.quiet = true; }),
    };
    for (OptionSpec& option : deepWindowOptions(r.window, 1))
        if (option.name != "--center" && option.name != "--width")
            spec.options.push_back(std::move(option));
    for (OptionSpec& option : spec.options)
        if (option.name == "--iter")
            option.help =
                "the iteration limit of every frame (default: the keyframes', changing\n"
                "steadily between them); past 32767 where a frame's window is deep";
    spec.epilogue =
        "Exit codes: 0 done, 2 bad arguments or a failure, 130 stopped by Ctrl+C (the video\n"
        "then plays with the frames made so far; --resume goes on with a frames folder).\n";
    return spec;
}

std::string frameName(long number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06ld.png", number);
    return name;
}

// What frames.txt says: the movie a frames folder belongs to.
struct Manifest {
    long frames = 0;
    int width = 0, height = 0;
    int fps = 30;
    bool operator==(const Manifest&) const = default;
};

std::string manifestText(const Manifest& m) {
    return "frames " + std::to_string(m.frames) + "\nsize " + std::to_string(m.width) + "x" +
           std::to_string(m.height) + "\nfps " + std::to_string(m.fps) + "\n";
}

// nullopt for a folder without the file, or one it cannot make sense of.
std::optional<Manifest> readManifest(const fsys::path& dir) {
    std::ifstream in(dir / kManifestName);
    if (!in) return std::nullopt;
    Manifest m;
    bool frames = false, size = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, value;
        words >> key >> value;
        if (key == "frames") {
            const auto n = parseWhole(value, 1, 1L << 40);
            if (!n) return std::nullopt;
            m.frames = *n;
            frames = true;
        } else if (key == "size") {
            const auto x = value.find('x');
            if (x == std::string::npos) return std::nullopt;
            const auto w = parseWhole(value.substr(0, x), 2, Video::kMaxSurfaceSide);
            const auto h = parseWhole(value.substr(x + 1), 2, Video::kMaxSurfaceSide);
            if (!w || !h) return std::nullopt;
            m.width = static_cast<int>(*w);
            m.height = static_cast<int>(*h);
            size = true;
        } else if (key == "fps") {
            const auto f = parseWhole(value, 1, 240);
            if (!f) return std::nullopt;
            m.fps = static_cast<int>(*f);
        }
    }
    if (!frames || !size) return std::nullopt;
    return m;
}

std::optional<VideoCodec> codecFor(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto endsWith = [&](const std::string& end) {
        return lower.size() > end.size() &&
               lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    if (endsWith(".mp4")) return VideoCodec::H264;
    if (endsWith(".webm")) return VideoCodec::Vp9;
    return std::nullopt;
}

// Takes SIGINT and SIGTERM for as long as it lives, on a thread of its own: they are
// blocked here and in every thread started after, and the watching thread waits for
// them. The first asks the movie to stop; a second ends the process at once (removing
// the unfinished video).
class InterruptWatch {
public:
    InterruptWatch() {
        sigemptyset(&caught_);
        sigaddset(&caught_, SIGINT);
        sigaddset(&caught_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &caught_, &previous_);
        watcher_ = std::thread([this] { watch(); });
    }
    ~InterruptWatch() {
        done_ = true;
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool stopped() const { return stopped_; }
    // The file a second interrupt removes before it ends the process.
    void setUnfinished(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        unfinished_ = path;
    }

private:
    void watch() {
        const timespec wait{0, 100'000'000};
        while (!done_) {
            const int signal = sigtimedwait(&caught_, nullptr, &wait);
            if (signal < 0) continue;
            if (!stopped_) {
                stopped_ = true;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (!unfinished_.empty()) ::unlink(unfinished_.c_str());
            std::_Exit(kInterruptedExit);
        }
    }

    sigset_t caught_{}, previous_{};
    std::atomic<bool> done_{false}, stopped_{false};
    std::mutex mutex_;
    std::string unfinished_;
    std::thread watcher_;
};

// Red, green and blue bytes of an indexed picture through its palette (0xRRGGBB).
std::vector<uint8_t> rgbBytes(const uint8_t* pixels, std::size_t count,
                              const std::vector<uint32_t>& palette) {
    std::vector<uint8_t> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t c = pixels[i] < palette.size() ? palette[pixels[i]] : 0;
        rgb[3 * i] = static_cast<uint8_t>(c >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(c >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(c);
    }
    return rgb;
}

// A complete frame file of the movie's size, or nullopt (missing, cut short, another size).
std::optional<IndexedPng> completeFrame(const fsys::path& path, int width, int height,
                                        std::string* why = nullptr) {
    std::error_code ec;
    if (!fsys::is_regular_file(path, ec)) {
        if (why) *why = path.string() + ": missing";
        return std::nullopt;
    }
    std::string error;
    auto png = readIndexedPng(path.string(), &error);
    if (!png) {
        if (why) *why = error;
        return std::nullopt;
    }
    if (png->width != width || png->height != height) {
        if (why)
            *why = path.string() + ": a frame of " + std::to_string(png->width) + "x" +
                   std::to_string(png->height) + ", not " + std::to_string(width) + "x" +
                   std::to_string(height);
        return std::nullopt;
    }
    return png;
}

// What a worker renders with: a screen, a host with no keys and an engine, its own.
struct FrameWorker {
    explicit FrameWorker(Adapter adapter, int threads)
        : video(adapter), host(video, ProgressStyle::None), pc{video, host, FileSystem{}} {
        engine.setThreads(threads);
    }
    Video video;
    BatchHost host;
    Pc pc;
    Engine engine;
};

// Makes frame `index`: its RGB bytes in `rgb` when given (for the encoder). `skipped`
// tells that it was already there. The message on failure.
using ProduceFrame = std::function<std::optional<std::string>(
    long index, FrameWorker& worker, std::vector<uint8_t>* rgb, bool& skipped)>;

struct RunOutcome {
    long made = 0;             // frames rendered (or read, for --encode)
    long skipped = 0;          // frames already complete
    long encoded = 0;          // frames in the video
    double encodeSeconds = 0;  // the encoder's busy time
    bool interrupted = false;
    std::optional<std::string> error;
};

// Produces the frames `todo` (indices, in order) on `workers` threads of `threadsEach`,
// handing them in order to `encoder` (may be null) on a thread of its own.
RunOutcome runFrames(const std::vector<long>& todo, int workers, int threadsEach, Adapter adapter,
                     const ProduceFrame& produce, VideoEncoder* encoder, InterruptWatch& interrupt,
                     FrameProgress& progress) {
    RunOutcome outcome;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t claimed = 0;                            // positions in todo handed out
    std::size_t encodedUpTo = 0;                        // positions the encoder has taken
    std::map<std::size_t, std::vector<uint8_t>> ready;  // made, waiting for the encoder
    int running = workers;
    const std::size_t ahead = static_cast<std::size_t>(2 * workers + 2);
    auto halted = [&] { return interrupt.stopped() || outcome.error.has_value(); };

    auto work = [&] {
        FrameWorker worker(adapter, threadsEach);
        for (;;) {
            std::size_t pos;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Not too far ahead of the encoder: the frames between wait in memory.
                while (encoder && claimed >= encodedUpTo + ahead && !halted())
                    changed.wait_for(lock, std::chrono::milliseconds(100));
                if (halted() || claimed >= todo.size()) break;
                pos = claimed++;
            }
            std::vector<uint8_t> rgb;
            bool skipped = false;
            auto error = produce(todo[pos], worker, encoder ? &rgb : nullptr, skipped);
            std::lock_guard<std::mutex> lock(mutex);
            if (error) {
                if (!outcome.error) outcome.error = std::move(error);
            } else {
                (skipped ? outcome.skipped : outcome.made) += 1;
                if (encoder) ready.emplace(pos, std::move(rgb));
            }
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        changed.notify_all();
    };

    auto encode = [&] {
        char why[512] = "";
        for (;;) {
            std::vector<uint8_t> frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] {
                    return ready.count(encodedUpTo) > 0 || running == 0 || outcome.error;
                });
                auto it = ready.find(encodedUpTo);
                if (it == ready.end() || outcome.error) break;
                frame = std::move(it->second);
                ready.erase(it);
            }
            const auto start = Clock::now();
            const bool ok = encoder->addFrame(frame.data(), why, sizeof why);
            std::lock_guard<std::mutex> lock(mutex);
            outcome.encodeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            if (!ok) {
                if (!outcome.error) outcome.error = why;
                changed.notify_all();
                break;
            }
            ++encodedUpTo;
            ++outcome.encoded;
            changed.notify_all();
        }
    };

    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) threads.emplace_back(work);
    std::thread encoderThread;
    if (encoder) encoderThread = std::thread(encode);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            changed.wait_for(lock, std::chrono::milliseconds(250));
            const long done = outcome.made + outcome.skipped;
            lock.unlock();
            progress.show(done, std::chrono::duration<double>(Clock::now() - start).count());
            lock.lock();
        }
    }
    for (std::thread& t : threads) t.join();
    if (encoderThread.joinable()) encoderThread.join();
    progress.end();
    outcome.interrupted = interrupt.stopped() && !outcome.error;
    return outcome;
}

// How many workers render at once, and on how many threads each: small frames keep a
// whole engine's threads less busy, so more of them go at once.
void shareCores(int threads, long pixelsPerFrame, std::size_t frames, int& workers,
                int& threadsEach) {
    const int cores =
        threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const long perWorker = 250'000;  // pixels that keep one more thread busy
    long w = std::max(1L, std::min<long>(cores, cores * perWorker / std::max(pixelsPerFrame, 1L)));
    w = std::min<long>(w, static_cast<long>(std::max<std::size_t>(frames, 1)));
    workers = static_cast<int>(w);
    threadsEach = std::max(1, cores / workers);
}

// The hidden name a video is written under until it is complete.
std::string unfinishedName(const std::string& path) {
    const fsys::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + ".part-" + std::to_string(::getpid())))
        .string();
}

// Opens the encoder for `path`, writing to its hidden name.
std::unique_ptr<VideoEncoder> openVideo(const std::string& path, const std::string& hidden,
                                        int width, int height, int fps, int crf,
                                        std::string* error) {
    VideoSettings settings;
    settings.path = hidden.c_str();
    settings.codec = *codecFor(path);
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.crf = crf;
    return openVideoEncoder(settings, error);
}

// Ends the video: finished and put under its real name, or removed on a failure.
std::optional<std::string> closeVideo(VideoEncoder& encoder, const std::string& hidden,
                                      const std::string& path) {
    char why[512] = "";
    if (!encoder.finish(why, sizeof why)) {
        ::unlink(hidden.c_str());
        return std::string(why);
    }
    std::error_code ec;
    fsys::rename(hidden, path, ec);
    if (ec) {
        ::unlink(hidden.c_str());
        return path + ": " + ec.message();
    }
    return std::nullopt;
}

std::optional<std::string> prepareFolder(const std::string& dir) {
    std::error_code ec;
    fsys::create_directories(dir, ec);
    if (ec) return dir + ": " + ec.message();
    if (!fsys::is_directory(dir, ec)) return dir + ": not a folder";
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return dir + ": cannot write in it";
    return std::nullopt;
}

void printSummary(const MovieRequest& r, const RunOutcome& o, double seconds) {
    if (r.quiet) return;
    std::printf("%ld frames in %.2f s (%.1f frames/s)", o.made, seconds,
                seconds > 0 ? static_cast<double>(o.made) / seconds : 0.0);
    if (o.skipped > 0) std::printf(", %ld already there", o.skipped);
    if (!r.out.empty()) std::printf(", encoder busy %.2f s", o.encodeSeconds);
    std::printf("\n");
}

int endOfRun(const MovieRequest& r, const RunOutcome& o, double seconds) {
    if (o.error) return fail(*o.error);
    if (o.interrupted) {
        std::fprintf(stderr, "vesperlyn %s: stopped: %ld frames %s\n", kCmd,
                     r.out.empty() ? o.made : o.encoded,
                     r.out.empty() ? "written" : ("in " + r.out).c_str());
        return kInterruptedExit;
    }
    printSummary(r, o, seconds);
    return 0;
}

// --encode DIR --out NAME: a complete frames folder made into a video.
int encodeFolder(const CommandSpec& spec, MovieRequest& r) {
    if (r.out.empty()) return usageError(spec, "--encode needs --out NAME.mp4 or NAME.webm");
    if (!r.framesDir.empty() || r.resume || r.parts > 0 || r.list || r.to)
        return usageError(spec, "--encode takes only --out, --fps, --crf and --quiet");
    const fsys::path dir(r.encodeDir);
    std::error_code ec;
    if (!fsys::is_directory(dir, ec)) return fail(r.encodeDir + ": no such folder");
    // How many frames: as frames.txt says, else as many as the highest number there.
    long total = 0;
    int width = 0, height = 0;
    if (auto m = readManifest(dir)) {
        total = m->frames;
        width = m->width;
        height = m->height;
        if (!r.fpsGiven) r.fps = m->fps;
    } else {
        for (const auto& entry : fsys::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            long number = 0;
            char end = 0;
            if (name.size() == 16 &&
                std::sscanf(name.c_str(), "frame-%6ld.pn%c", &number, &end) == 2 && end == 'g')
                total = std::max(total, number);
        }
        if (total == 0) return fail(r.encodeDir + ": no frames (frame-000001.png ...)");
    }
    for (long n = 1; n <= total; ++n)
        if (!fsys::exists(dir / frameName(n), ec))
            return fail(r.encodeDir + ": incomplete, the first missing frame is " + frameName(n) +
                        " (of " + std::to_string(total) + ")");
    if (width == 0) {
        std::string why;
        auto first = readIndexedPng((dir / frameName(1)).string(), &why);
        if (!first) return fail(why);
        width = first->width;
        height = first->height;
    }
    if (width % 2 != 0 || height % 2 != 0)
        return fail(r.encodeDir + ": frames of " + std::to_string(width) + "x" +
                    std::to_string(height) + " (a video needs even sizes)");
    if (auto why = checkOutputs({}, {{"--out", r.out}})) return fail(*why);

    InterruptWatch interrupt;
    const std::string hidden = unfinishedName(r.out);
    interrupt.setUnfinished(hidden);
    std::string error;
    auto encoder = openVideo(r.out, hidden, width, height, r.fps, r.crf, &error);
    if (!encoder) return fail(error);
    std::vector<long> todo(static_cast<std::size_t>(total));
    for (long i = 0; i < total; ++i) todo[static_cast<std::size_t>(i)] = i;
    ProduceFrame load = [&](long index, FrameWorker&, std::vector<uint8_t>* rgb,
                            bool&) -> std::optional<std::string> {
        std::string why;
        auto png = completeFrame(dir / frameName(index + 1), width, height, &why);
        if (!png) return why;
        *rgb = rgbBytes(png->pixels.data(), png->pixels.size(), png->palette);
        return std::nullopt;
    };
    FrameProgress progress(
        stderr,
        r.quiet ? ProgressStyle::None : progressStyle(isatty(STDERR_FILENO), std::getenv("TERM")),
        total);
    const auto start = Clock::now();
    const int readers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 8);
    RunOutcome o = runFrames(todo, readers, 1, r.adapter, load, encoder.get(), interrupt, progress);
    if (!o.error)
        if (auto why = closeVideo(*encoder, hidden, r.out)) o.error = why;
    if (o.error) ::unlink(hidden.c_str());
    return endOfRun(r, o, std::chrono::duration<double>(Clock::now() - start).count());
}

int movieCommand(int argc, char** argv) {
    MovieRequest r;
    const CommandSpec spec = movieSpec(r);
    const ParsedArguments parsed = parseArguments(spec, argc, argv);
    if (auto code = endOfParsing(spec, parsed)) return *code;
    if (!r.out.empty() && !codecFor(r.out))
        return usageError(spec, "--out needs a name ending in .mp4 or .webm, not '" + r.out + "'");
    if (r.crf > 51 && codecFor(r.out) == VideoCodec::H264)
        return usageError(spec, "--crf goes up to 51 for H.264 (.mp4)");
    if (!r.encodeDir.empty()) {
        if (!parsed.positional.empty())
            return usageError(spec, "--encode takes no keyframes: the frames are made");
        return encodeFolder(spec, r);
    }
    const std::vector<std::string>& keys = parsed.positional;
    if (keys.empty()) return usageError(spec, "which keyframes? (KEY1.FRC [KEY2.FRC ...])");
    if (keys.size() + (r.to ? 1 : 0) < 2)
        return usageError(spec, "a movie needs two keyframes, or one and --to RE IM W");
    if (!r.list && r.out.empty() && r.framesDir.empty())
        return usageError(spec, "nothing to write: add --out NAME.mp4 or --frames DIR");
    if (r.resume && r.framesDir.empty()) return usageError(spec, "--resume goes with --frames DIR");
    if (r.parts > 0 && (r.framesDir.empty() || !r.out.empty()) && !r.list)
        return usageError(spec, "--part goes with --frames DIR (and no --out)");
    if (!r.out.empty())
        if (auto why = checkOutputs(keys, {{"--out", r.out}})) return fail(*why);

    // The keyframes: files read, their windows and limits.
    FileSystem fs;
    ParameterFileContents first;
    std::vector<DeepView> views;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        ParameterFileContents file;
        if (auto why = readParameterFileContents(fs, keys[k], file)) return fail(*why);
        if (!file.deepNote.empty() && !r.quiet)
            std::fprintf(stderr, "vesperlyn %s: %s: %s\n", kCmd, keys[k].c_str(),
                         file.deepNote.c_str());
        DeepView view = file.deepRead
                            ? file.deep
                            : deepViewOfWindow(file.settings.viewLeft, file.settings.viewRight,
                                               file.settings.viewTop, file.settings.viewBottom);
        if (view.maxIterations == 0) view.maxIterations = file.settings.maxIterations;
        if (auto why = checkDeepView(view)) return fail(keys[k] + ": its window: " + *why);
        if (k == 0) {
            first = file;
        } else if (file.settings.fractalType != first.settings.fractalType) {
            return fail(keys[k] + ": another fractal type than " + keys[0] +
                        " (a movie keeps the first keyframe's)");
        }
        views.push_back(view);
    }
    // A pass method or mode that cannot be is reported once, as render reports it.
    PictureRequest request{r.modeIndex, r.method, r.adapter, r.width, r.height, r.window, {}, 0, 0};
    if (auto problem = checkPicture(first, keys[0], request))
        return problem->usage ? usageError(spec, problem->message) : fail(problem->message);
    if (r.to) {
        DeepView view{(*r.to)[0], (*r.to)[1], (*r.to)[2], views.back().maxIterations};
        if (auto why = checkDeepView(view)) return usageError(spec, "--to: " + *why);
        views.push_back(view);
    }
    if (r.window.iterations)
        for (DeepView& view : views) view.maxIterations = *r.window.iterations;
    for (DeepView& view : views) view.maxIterations = std::max<int64_t>(view.maxIterations, 1);

    const long perSegment = std::max(1L, std::lround(r.seconds * r.fps));
    const MoviePath path(views, perSegment);
    const long total = path.frameCount();
    long from = 0, to = total;
    if (r.parts > 0) {
        from = static_cast<long>(static_cast<long long>(r.part - 1) * total / r.parts);
        to = static_cast<long>(static_cast<long long>(r.part) * total / r.parts);
    }
    const int32_t sw = r.width - 1, sh = r.height - 1;
    // A frame's window; a limit past 16 bits only where the window is deep.
    auto windowOf = [&](long index) {
        MovieWindow w = path.frame(index);
        if (w.iterations > 32767 &&
            !Engine::needsDeep(DeepView{w.centreRe, w.centreIm, w.width, w.iterations}, sw, sh))
            w.iterations = 32767;
        return w;
    };
    if (r.list) {
        for (long i = from; i < to; ++i) {
            const MovieWindow w = windowOf(i);
            std::printf("%ld %s %s %s %lld\n", i + 1, w.centreRe.c_str(), w.centreIm.c_str(),
                        w.width.c_str(), static_cast<long long>(w.iterations));
        }
        return 0;
    }

    const fsys::path dir(r.framesDir);
    const Manifest manifest{total, r.width, r.height, r.fps};
    if (!r.framesDir.empty()) {
        if (auto why = prepareFolder(r.framesDir)) return fail(*why);
        if (r.resume)
            if (auto old = readManifest(dir);
                old && !(old->frames == total && old->width == r.width && old->height == r.height))
                return fail(r.framesDir + " holds the frames of another movie (" +
                            std::to_string(old->frames) + " frames of " +
                            std::to_string(old->width) + "x" + std::to_string(old->height) +
                            "): resume it with the same keyframes and options");
        // Parts started at once on one folder all write the same manifest: a write that
        // finds another part's under way waits a little for it rather than fail.
        const std::string text = manifestText(manifest);
        for (int attempt = 0; readManifest(dir) != manifest; ++attempt) {
            const IoResult written = fs.writeFileAtomic(
                (dir / kManifestName).string(), std::vector<uint8_t>(text.begin(), text.end()));
            if (written.ok) break;
            if (attempt == 200) return fail(written.message);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    auto requestFor = [&](const MovieWindow& w) {
        PictureRequest q = request;
        q.window.centreRe = w.centreRe;
        q.window.centreIm = w.centreIm;
        q.window.width = w.width;
        q.window.iterations = w.iterations;
        return q;
    };

    InterruptWatch interrupt;
    const std::string hidden = r.out.empty() ? std::string() : unfinishedName(r.out);
    interrupt.setUnfinished(hidden);
    std::unique_ptr<VideoEncoder> encoder;
    if (!r.out.empty()) {
        std::string error;
        encoder = openVideo(r.out, hidden, r.width, r.height, r.fps, r.crf, &error);
        if (!encoder) return fail(error);
    }

    ProduceFrame renderFrame = [&](long index, FrameWorker& worker, std::vector<uint8_t>* rgb,
                                   bool& skipped) -> std::optional<std::string> {
        const fsys::path file = dir / frameName(index + 1);
        if (r.resume) {
            if (auto png = completeFrame(file, r.width, r.height)) {
                skipped = true;
                if (rgb) *rgb = rgbBytes(png->pixels.data(), png->pixels.size(), png->palette);
                return std::nullopt;
            }
        }
        RenderState state;
        const MovieWindow w = windowOf(index);
        if (auto problem =
                renderParameterFile(first, keys[0], requestFor(w), worker.pc, worker.engine, state))
            return frameName(index + 1) + ": " + problem->message;
        Video& video = worker.video;
        if (r.cycle > 0) {
            const int n = std::clamp(video.numColors(), 0, 256);
            PaletteTable table{};
            readPalette(video, table);
            const long steps =
                n > 2 ? static_cast<long>((static_cast<long long>(index) * r.cycle) % (n - 1)) : 0;
            for (long s = 0; s < steps; ++s) rotatePalette(table, n, true);
            setPalette(video, table);
        }
        if (!r.framesDir.empty()) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!encodeGraphicsPng(video, bytes, &error)) return file.string() + ": " + error;
            const IoResult written = worker.pc.files.writeFileAtomic(file.string(), bytes);
            if (!written.ok) return written.message;
        }
        if (rgb) {
            const RgbImage shown = renderScreen(video);
            rgb->resize(shown.pixels.size() * 3);
            for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
                (*rgb)[3 * i] = static_cast<uint8_t>(shown.pixels[i] >> 16);
                (*rgb)[3 * i + 1] = static_cast<uint8_t>(shown.pixels[i] >> 8);
                (*rgb)[3 * i + 2] = static_cast<uint8_t>(shown.pixels[i]);
            }
        }
        return std::nullopt;
    };

    std::vector<long> todo;
    for (long i = from; i < to; ++i) todo.push_back(i);
    int workers = 1, threadsEach = 1;
    shareCores(r.threads, static_cast<long>(r.width) * r.height, todo.size(), workers, threadsEach);
    FrameProgress progress(
        stderr,
        r.quiet ? ProgressStyle::None : progressStyle(isatty(STDERR_FILENO), std::getenv("TERM")),
        static_cast<long>(todo.size()));
    const auto start = Clock::now();
    RunOutcome o = runFrames(todo, workers, threadsEach, r.adapter, renderFrame, encoder.get(),
                             interrupt, progress);
    if (encoder) {
        // Finished even when stopped, so that the frames so far play; not after a failure.
        if (o.error)
            ::unlink(hidden.c_str());
        else if (auto why = closeVideo(*encoder, hidden, r.out))
            o.error = why;
    }
    return endOfRun(r, o, std::chrono::duration<double>(Clock::now() - start).count());
}

}  // namespace

int runMovieCommand(int argc, char** argv) {
    return withMemoryGuard(kCmd, [&] { return movieCommand(argc, argv); });
}

}  // namespace vesper

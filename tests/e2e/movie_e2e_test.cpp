// Zoom movies through the whole program: frames equal to what `render` gives for the
// window `--list` names, resuming a frames folder, rendering in parts and encoding the
// folder, Ctrl+C leaving a video that plays, and wrong arguments refused with a message.
// Videos are checked by decoding them with ffprobe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e.h"
#include "platform/pngio.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder for the test, holding the example Mandelbrot file as M.FRC.
fs::path freshFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(E2E_WORK_ROOT) / (std::string("Movie.") + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(E2E_SOURCE_ROOT) / "examples" / "mandelbrot.FRC", dir / "M.FRC");
    return dir;
}

// The example file with another window and limit (its lines 2 and 6..9), as `name`.
void writeKeyframe(const fs::path& dir, const std::string& name, const std::string& iterations,
                   const std::vector<std::string>& edges) {
    std::string text = slurp(dir / "M.FRC");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    lines[1] = iterations;
    for (std::size_t i = 0; i < 4; ++i) lines[5 + i] = edges[i];
    std::ofstream out(dir / name, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
}

struct Result {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out, err;
};

// Starts the program in `dir` with `args`, its output going to files there.
pid_t start(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), VESPERLYN_EXE);
    return e2e::startProgram(VESPERLYN_EXE, std::move(args), dir, "stdout.txt", "stderr.txt");
}

Result finish(const fs::path& dir, pid_t pid) {
    Result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    r.out = slurp(dir / "stdout.txt");
    r.err = slurp(dir / "stderr.txt");
    return r;
}

Result run(const fs::path& dir, const std::vector<std::string>& args) {
    return finish(dir, start(dir, args));
}

// `movie --list`: each frame's number, centre, width and limit.
struct FrameWindow {
    std::string re, im, width, iterations;
};
std::map<long, FrameWindow> listFrames(const fs::path& dir, std::vector<std::string> args) {
    args.push_back("--list");
    const Result r = run(dir, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<long, FrameWindow> frames;
    std::istringstream lines(r.out);
    long number = 0;
    FrameWindow w;
    while (lines >> number >> w.re >> w.im >> w.width >> w.iterations) frames[number] = w;
    return frames;
}

// What ffprobe reads from a video: codec, size, the frames it decodes.
struct Probe {
    std::string codec;
    int width = 0, height = 0;
    long frames = -1;
};
Probe probe(const fs::path& video) {
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
        video.string() + "' 2>&1";
    Probe p;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << "ffprobe is needed (tools/install-deps)";
    if (pipe == nullptr) return p;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    EXPECT_EQ(pclose(pipe), 0) << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") p.codec = value;
        if (key == "width") p.width = std::stoi(value);
        if (key == "height") p.height = std::stoi(value);
        if (key == "nb_read_frames") p.frames = std::stol(value);
    }
    return p;
}

std::string frameFile(long number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06ld.png", number);
    return name;
}

// `render` of the first keyframe with frame `number`'s window, to render-N.png.
fs::path renderFrame(const fs::path& dir, const std::string& file, const FrameWindow& w,
                     long number, const std::vector<std::string>& more) {
    const std::string out = "render-" + std::to_string(number) + ".png";
    std::vector<std::string> args = {"render",     file,      "--center", w.re,
                                     w.im,         "--width", w.width,    "--iter",
                                     w.iterations, "--quiet", "--png",    out};
    args.insert(args.end(), more.begin(), more.end());
    const Result r = run(dir, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir / out;
}

// Each case's frames, sampled, are the very PNG files render writes for their windows:
// between two keyframe files (limits 150 and 400), into a deep window near the boundary
// point i with a limit past 16 bits (the shallow frames keep 32767, where render takes no
// more), and with another mode and pass method.
TEST(Movie, FramesAreWhatRenderGivesForTheirWindows) {
    const fs::path dir = freshFolder();
    writeKeyframe(dir, "K.FRC", "400",
                  {"-0.750000000000000000", "-0.740000000000000000", "0.125000000000000000",
                   "0.132500000000000000"});
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<std::string> options;  // shared by movie and render
        std::vector<std::string> movieOnly;
    };
    const Case cases[] = {
        {"two keyframe files", {"M.FRC", "K.FRC"}, {"--size", "96x64"}, {"--seconds", "1"}},
        {"deep",
         {"M.FRC"},
         {"--size", "64x48", "--method", "T"},
         {"--to", "0.0000000000000000000003", "1.0000000000000000000002", "1e-20", "--iter",
          "33000", "--seconds", "0.3"}},
        {"mode and method",
         {"M.FRC"},
         {"--size", "80x60", "--mode", "3", "--method", "G"},
         {"--to", "-0.75", "0.1", "0.01", "--seconds", "0.3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> movie = {"movie"};
        movie.insert(movie.end(), c.keys.begin(), c.keys.end());
        movie.insert(movie.end(), c.options.begin(), c.options.end());
        movie.insert(movie.end(), c.movieOnly.begin(), c.movieOnly.end());
        const auto windows = listFrames(dir, movie);
        ASSERT_GE(windows.size(), 9u);
        fs::remove_all(dir / "frames");
        movie.insert(movie.end(), {"--frames", "frames", "--quiet"});
        const Result made = run(dir, movie);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const long last = static_cast<long>(windows.size());
        EXPECT_TRUE(fs::exists(dir / "frames" / frameFile(last)));
        EXPECT_FALSE(fs::exists(dir / "frames" / frameFile(last + 1)));
        if (std::string(c.name) == "deep") {
            EXPECT_EQ(windows.at(1).iterations, "32767");
            EXPECT_EQ(windows.at(last).iterations, "33000");
        }
        for (long n : {1L, last / 3, last / 2 + 1, last}) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const fs::path rendered = renderFrame(dir, c.keys[0], windows.at(n), n, c.options);
            EXPECT_EQ(slurp(dir / "frames" / frameFile(n)), slurp(rendered));
        }
    }
}

// --cycle: the same pixels as render's, under its palette turned one step a frame as the
// palette-cycle key turns it (every colour but 0 one index down, index 1's to the top).
TEST(Movie, CyclingTurnsThePaletteOneStepAFrame) {
    const fs::path dir = freshFolder();
    const std::vector<std::string> movie = {"movie",  "M.FRC", "--to",      "-0.75",
                                            "0.1",    "0.5",   "--seconds", "0.2",
                                            "--size", "64x48", "--cycle"};
    const auto windows = listFrames(dir, movie);
    std::vector<std::string> args = movie;
    args.insert(args.end(), {"--frames", "frames", "--quiet"});
    ASSERT_EQ(run(dir, args).exitCode, 0);
    for (long n : {1L, 2L, 6L}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        std::string error;
        const auto plain = vesper::readIndexedPng(
            renderFrame(dir, "M.FRC", windows.at(n), n, {"--size", "64x48"}).string(), &error);
        const auto cycled =
            vesper::readIndexedPng((dir / "frames" / frameFile(n)).string(), &error);
        ASSERT_TRUE(plain && cycled) << error;
        EXPECT_EQ(cycled->pixels, plain->pixels);
        ASSERT_EQ(cycled->palette.size(), 256u);
        const std::size_t steps = static_cast<std::size_t>(n - 1);
        EXPECT_EQ(cycled->palette[0], plain->palette[0]);
        for (std::size_t k = 1; k < 256; ++k)
            ASSERT_EQ(cycled->palette[k], plain->palette[1 + (k - 1 + steps) % 255]) << k;
    }
}

// A resumed folder keeps its complete frames as they are (the same files) and makes the
// missing, the cut-short and the wrongly sized ones again; resumed with a video too, it
// encodes the frames it holds.
TEST(Movie, ResumeKeepsCompleteFramesAndRedoesTheRest) {
    const fs::path dir = freshFolder();
    const std::vector<std::string> movie = {"movie",  "M.FRC", "--to",      "-0.75",
                                            "0.1",    "0.01",  "--seconds", "0.4",
                                            "--size", "64x48", "--frames",  "frames"};
    ASSERT_EQ(run(dir, movie).exitCode, 0);
    const fs::path frames = dir / "frames";
    const std::string whole3 = slurp(frames / frameFile(3));
    const std::string whole5 = slurp(frames / frameFile(5));
    struct stat before {};
    ASSERT_EQ(stat((frames / frameFile(1)).c_str(), &before), 0);
    fs::remove(frames / frameFile(2));
    std::ofstream(frames / frameFile(3), std::ios::binary | std::ios::trunc)
        << whole3.substr(0, whole3.size() / 2);
    ASSERT_EQ(run(dir, {"render", "M.FRC", "--size", "32x24", "--quiet", "--png",
                        (frames / frameFile(5)).string()})
                  .exitCode,
              0);

    std::vector<std::string> resume = movie;
    resume.push_back("--resume");
    const Result r = run(dir, resume);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("3 frames in"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("9 already there"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(frames / frameFile(2)));
    EXPECT_EQ(slurp(frames / frameFile(3)), whole3);
    EXPECT_EQ(slurp(frames / frameFile(5)), whole5);
    struct stat after {};
    ASSERT_EQ(stat((frames / frameFile(1)).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a complete frame was written again";

    // With a video as well, the folder's frames go into it as they are: none is rendered.
    resume.insert(resume.end(), {"--out", "m.mp4"});
    const Result encoded = run(dir, resume);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    EXPECT_NE(encoded.out.find("0 frames in"), std::string::npos) << encoded.out;
    EXPECT_NE(encoded.out.find("12 already there"), std::string::npos) << encoded.out;
    EXPECT_EQ(probe(dir / "m.mp4").frames, 12);
}

// Three parts in any order fill the folder; encoding refuses an incomplete one, naming
// the first missing frame, and makes a complete one into a video of every frame.
TEST(Movie, PartsFillTheFolderAndEncodeMakesItAVideo) {
    const fs::path dir = freshFolder();
    const std::vector<std::string> movie = {"movie",  "M.FRC",     "--to",     "-0.75",  "0.1",
                                            "0.01",   "--seconds", "1",        "--fps",  "10",
                                            "--size", "64x48",     "--frames", "frames", "--quiet"};
    auto part = [&](const char* which) {
        std::vector<std::string> args = movie;
        args.insert(args.end(), {"--part", which});
        const Result r = run(dir, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    };
    const std::vector<std::string> encode = {"movie", "--encode", "frames", "--out", "m.webm"};
    part("3/3");
    part("1/3");
    // Part 1 of 3 of 10 frames is frames 1..3, part 3 frames 7..10.
    EXPECT_TRUE(fs::exists(dir / "frames" / frameFile(3)));
    EXPECT_FALSE(fs::exists(dir / "frames" / frameFile(4)));
    EXPECT_TRUE(fs::exists(dir / "frames" / frameFile(7)));
    const Result incomplete = run(dir, encode);
    EXPECT_EQ(incomplete.exitCode, 2);
    EXPECT_NE(incomplete.err.find("frame-000004.png"), std::string::npos) << incomplete.err;
    EXPECT_FALSE(fs::exists(dir / "m.webm"));

    part("2/3");
    const Result encoded = run(dir, encode);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    const Probe p = probe(dir / "m.webm");
    EXPECT_EQ(p.codec, "vp9");
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 48);
    EXPECT_EQ(p.frames, 10);
}

// Parts started at the same moment on one frames folder, as a cluster's tasks are, all
// finish and leave a folder that encodes.
TEST(Movie, PartsStartedAtOnceShareOneFolder) {
    const fs::path dir = freshFolder();
    const fs::path frames = dir / "frames";
    std::vector<std::pair<fs::path, pid_t>> parts;
    for (int rounds = 0; rounds < 6; ++rounds) {
        fs::remove_all(frames);
        parts.clear();
        for (const char* which : {"1/3", "2/3", "3/3"}) {
            const fs::path own = dir / ("part" + std::string(1, which[0]));
            fs::create_directories(own);
            parts.emplace_back(
                own, start(own, {"movie", (dir / "M.FRC").string(), "--to", "-0.75", "0.1", "0.01",
                                 "--seconds", "1", "--fps", "10", "--size", "32x24", "--frames",
                                 frames.string(), "--quiet", "--part", which}));
        }
        for (const auto& [own, pid] : parts) {
            const Result r = finish(own, pid);
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
    }
    const Result encoded = run(dir, {"movie", "--encode", "frames", "--out", "m.mp4"});
    EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
}

// Ctrl+C stops the movie after the frames being made and finishes the video, which then
// decodes with every frame the program says it holds; no hidden file is left behind.
TEST(Movie, InterruptLeavesAVideoThatPlays) {
    const fs::path dir = freshFolder();
    const pid_t pid =
        start(dir, {"movie", "M.FRC", "--to", "-0.743643887", "0.131825904", "1e-5", "--seconds",
                    "1000", "--size", "96x64", "--out", "m.mp4", "--frames", "frames", "--quiet"});
    ASSERT_GT(pid, 0);
    // Until some frames are there (or the program has ended, which the checks below report).
    for (int i = 0; i < 6000; ++i) {
        if (fs::exists(dir / "frames" / frameFile(8)) || waitpid(pid, nullptr, WNOHANG) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const Result r = finish(dir, pid);
    ASSERT_EQ(r.exitCode, 130) << r.err;
    long stated = -1;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "vesperlyn movie: stopped: %ld frames in m.mp4", &stated),
              1)
        << r.err;
    EXPECT_GT(stated, 0);
    EXPECT_LT(stated, 30000);
    const Probe p = probe(dir / "m.mp4");
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.width, 96);
    EXPECT_EQ(p.frames, stated);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().rfind(".m.mp4", 0), 0u) << entry.path();
}

TEST(Movie, WrongArgumentsAreRefusedWithAMessage) {
    const fs::path dir = freshFolder();
    writeKeyframe(dir, "J.FRC", "150", {"-1", "1", "-1", "1"});
    {  // another fractal type
        std::string text = slurp(dir / "J.FRC");
        text[0] = '2';
        std::ofstream(dir / "J.FRC", std::ios::binary) << text;
    }
    fs::copy_file(dir / "M.FRC", dir / "K.mp4");
    fs::create_directories(dir / "empty");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<std::string> to = {"--to", "0", "0", "1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"movie", "M.FRC"};
        args.insert(args.end(), to.begin(), to.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Case cases[] = {
        {with({"--size", "321x240", "--out", "m.mp4"}), "--size needs even numbers"},
        {with({"--out", "m.avi"}), "--out needs a name ending in .mp4 or .webm"},
        {{"movie", "M.FRC", "--out", "m.mp4"}, "a movie needs two keyframes"},
        {with({}), "nothing to write"},
        {with({"--out", "m.mp4", "--resume"}), "--resume goes with --frames"},
        {with({"--frames", "f", "--out", "m.mp4", "--part", "1/2"}), "--part goes with --frames"},
        {with({"--frames", "f", "--part", "3/2"}), "--part needs I/N"},
        {with({"--frames", "f", "--cycle", "0"}), "--cycle needs a whole number"},
        {with({"--frames", "f", "--seconds", "0"}), "--seconds needs a number above 0"},
        {with({"--frames", "f", "--fps", "0"}), "--fps needs a whole number"},
        {with({"--frames", "f", "--adapter", "cga", "--mode", "5"}), "is not available"},
        {{"movie", "M.FRC", "--to", "0", "x", "1", "--frames", "f"}, "--to needs decimal numbers"},
        {{"movie", "M.FRC", "--to", "0", "0", "-1", "--frames", "f"}, "the width must be above 0"},
        {{"movie", "NONE.FRC", "M.FRC", "--frames", "f"}, "NONE.FRC"},
        {{"movie", "M.FRC", "J.FRC", "--frames", "f"}, "another fractal type"},
        {{"movie", "K.mp4", "--to", "0", "0", "1", "--out", "K.mp4"}, "would overwrite the input"},
        {{"movie", "--encode", "empty"}, "--encode needs --out"},
        {{"movie", "--encode", "empty", "--out", "m.mp4"}, "no frames"},
        {{"movie", "--encode", "none", "--out", "m.mp4"}, "no such folder"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        const Result r = run(dir, c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "m.mp4"));
        EXPECT_FALSE(fs::exists(dir / "f" / frameFile(1)));
    }
}

}  // namespace

// Batch commands: `render` draws a parameter file on the virtual display and writes the
// picture as an X-Paint file and/or a PNG; `convert` turns an X-Paint file into a PNG.
// They run the same renderer as the program, with a host that has no keyboard.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/paramfile.h"
#include "files/xpaint.h"
#include "palette/palette.h"
#include "platform/pngio.h"
#include "platform/screenshot.h"
#include "platform/videomodes.h"
#include "render/render.h"
#include "ui/batch.h"
#include "ui/commands.h"
#include "ui/progress.h"

namespace vesper {

namespace {

// No keys ever wait, so nothing interrupts a render; the elapsed-time box, which waits
// for one, is closed at once by Enter and leaves the picture as it was.
//
// The renderer asks for keys as it goes (after every pixel in the single pass, less
// often in the others), which is when the progress bar is brought up to date. The
// clock is read only every so many polls, as many as keep the readings some tenths of a
// second apart, since reading it after every pixel would cost more than the pixel.
class BatchHost : public Host {
public:
    BatchHost(const Video& video, ProgressStyle style)
        : video_(video), progress_(stderr, style), showProgress_(style != ProgressStyle::None) {}
    ~BatchHost() override { endProgress(); }

    // Doubles as the clock of the progress bar, as it is called throughout a render. polls_ counts
    // up to pollsPerLook_ and starts again, so most calls cost one comparison and an increment.
    // Once showProgress_ is off not even the count is kept.
    bool keyPressed() override {
        if (showProgress_ && ++polls_ >= pollsPerLook_) {
            polls_ = 0;
            look();
        }
        return false;
    }
    // Every read gets the Enter code, so a loop that waits for some other key would never end
    // here. The bar goes first, so that it does not stay on the terminal while the caller carries
    // on.
    uint8_t readKey() override {
        endProgress();
        return 13;
    }
    void delayMs(int) override {}
    // Counts 18.2 ticks a second from the making of the host, with the fraction cut off: 1000 ms
    // gives 18, 10000 ms gives 182.
    uint32_t tickCount() override {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        return static_cast<uint32_t>(static_cast<double>(ms) * 18.2 / 1000.0);
    }
    int mouseReset() override { return 0; }
    // Taken from the wall clock, which differs from run to run; tickCount starts near zero each
    // time and would give much the same seed.
    uint64_t clockSeed() override {
        return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }

    // Clears the bar, once the picture is complete.
    void endProgress() {
        progress_.end();
        // Later polls then skip look(), so the bar cannot come back over text printed afterwards.
        // The destructor calls this as well, which covers a return before the render is finished.
        showProgress_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    void look() {
        const auto now = Clock::now();
        const double sinceLook = std::chrono::duration<double>(now - lastLook_).count();
        // Moved on at each look, drawn or not, since it measures how fast polls arrive and not how
        // often the bar changes.
        lastLook_ = now;
        // Keeps the looks between 0.05 and 0.4 seconds apart. At 64 polls and 0.03 seconds the
        // count becomes 128, so the next gap is near 0.06 and is left alone. The two limits lie
        // more than a factor of two apart; otherwise a doubling could be undone by the next
        // halving. The count stays between 1 and 1048576.
        if (sinceLook < 0.05 && pollsPerLook_ < (1 << 20)) pollsPerLook_ *= 2;
        if (sinceLook > 0.4 && pollsPerLook_ > 1) pollsPerLook_ /= 2;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // The pixels are sampled only when the display is due, so a look that draws nothing stays
        // cheap.
        if (progress_.due(elapsed)) progress_.show(elapsed, doneFraction(), video_.pixels().size());
    }

    // The share of the screen that holds a colour, from an even sample of its pixels.
    double doneFraction() const {
        const std::vector<uint8_t>& pixels = video_.pixels();
        // Also keeps the division at the end from having zero samples.
        if (pixels.empty()) return 0;
        const std::size_t samples = std::min<std::size_t>(pixels.size(), 4096);
        std::size_t coloured = 0;
        // Multiplying before dividing spreads the samples to the end of the screen. With 64000
        // pixels, sample 1 is pixel 15 and sample 4095 is pixel 63984; a fixed step of 15 would
        // stop at 61425. Colour 0 counts as not drawn yet, so a picture that uses it ends below 1.
        for (std::size_t i = 0; i < samples; ++i)
            if (pixels[i * pixels.size() / samples] != 0) ++coloured;
        return static_cast<double>(coloured) / static_cast<double>(samples);
    }

    // Held by reference, so the display must outlive the host; renderCommand declares it first for
    // that reason.
    const Video& video_;
    ProgressDisplay progress_;
    bool showProgress_;
    long polls_ = 0;
    // Starting at 1 makes the first poll look at the clock; the count then grows to suit the speed
    // of the render.
    long pollsPerLook_ = 1;
    Clock::time_point start_ = Clock::now();
    // Members are initialised in the order they are declared, so this must stay below start_.
    Clock::time_point lastLook_ = start_;
};

// Gives back the exit status 2, so that a caller can report and leave in one return statement. The
// message goes to stderr, away from a picture written to standard output.
int fail(const char* command, const std::string& message) {
    std::fprintf(stderr, "vesperlyn %s: %s\n", command, message.c_str());
    return 2;
}

std::optional<Adapter> parseAdapter(std::string s) {
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "vga") return Adapter::Vga;
    if (s == "ega") return Adapter::Ega;
    if (s == "cga") return Adapter::Cga;
    if (s == "hercules") return Adapter::Hercules;
    return std::nullopt;
}

const char* adapterName(Adapter a) {
    switch (a) {
        case Adapter::Vga: return "VGA";
        case Adapter::Ega: return "EGA";
        case Adapter::Cga: return "CGA";
        case Adapter::Hercules: return "Hercules";
    }
    // Reached only by a value that is none of the enumerators. Without a default case, a compiler
    // can warn when an adapter is added and not named here.
    return "?";
}

// Accepts null, so the result of value() can be passed on unchecked when an option ends the
// command line. The whole text must be a number: "12x" fails because end stops at the x. errno is
// cleared first, as strtol sets it on overflow but does not reset it on success.
std::optional<long> parseNumber(const char* s, long lo, long hi) {
    if (!s || !*s) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return std::nullopt;
    return v;
}

// The ranges and letters are written out by hand and must be changed together with the checks in
// renderCommand.
const char* kRenderHelp =
    "usage: vesperlyn render FILE.FRC [options]\n"
    "\n"
    "Renders a parameter file on the virtual display and writes the picture.\n"
    "\n"
    "  --mode N        video mode 1..7 (1 640x350x16, 2 640x200x16, 3 320x200x16,\n"
    "                  4 320x200x4, 5 320x200x256, 6 720x348x2, 7 640x480x16);\n"
    "                  default: the adapter's own (VGA 5, EGA 3, CGA 4, Hercules 6)\n"
    "  --method M      pass method 1, T (tesseral), G (guessing) or B (boundary trace);\n"
    "                  default: the one stored in the file\n"
    "  --xpt OUT.XPT   write the picture as an X-Paint file\n"
    "  --png OUT.png   write the picture as an indexed PNG\n"
    "  --adapter A     vga (default), ega, cga or hercules\n"
    "  --size WxH      render a picture of any size (up to 16384x16384) in the mode's colours\n"
    "  --threads N     use at most N threads\n"
    "  --quiet         no progress display\n"
    "  --help          show this text\n";

const char* kConvertHelp =
    "usage: vesperlyn convert IN.XPT OUT.png\n"
    "\n"
    "Draws an X-Paint picture in its own mode and palette and writes it as an indexed PNG.\n";

int renderCommand(int argc, char** argv) {
    const char* cmd = "render";
    std::string input, xptPath, pngPath;
    std::optional<int> modeIndex;
    std::optional<char> method;
    Adapter adapter = Adapter::Vga;
    // Zero means that --size was not given. The option admits no side below 1, so width > 0 is the
    // test for a custom size further down.
    int width = 0, height = 0;
    int threads = 0;  // every core
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value, so the loop does not take it for an option. The next argument is
        // taken whatever it looks like: "--png --quiet" names a file "--quiet".
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help" || a == "-h") {
            std::fputs(kRenderHelp, stdout);
            return 0;
        } else if (a == "--mode") {
            auto v = parseNumber(value(), 1, 7);
            if (!v) return fail(cmd, "--mode needs a number from 1 to 7");
            modeIndex = static_cast<int>(*v);
        } else if (a == "--method") {
            const char* v = value();
            char m = v && std::strlen(v) == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))) : 0;
            if (m != '1' && m != 'T' && m != 'G' && m != 'B') return fail(cmd, "--method needs 1, T, G or B");
            method = m;
        } else if (a == "--xpt" || a == "--png") {
            const char* v = value();
            if (!v || !*v) return fail(cmd, a + " needs a file name");
            (a == "--xpt" ? xptPath : pngPath) = v;
        } else if (a == "--adapter") {
            const char* v = value();
            auto ad = v ? parseAdapter(v) : std::nullopt;
            if (!ad) return fail(cmd, "--adapter needs vga, ega, cga or hercules");
            adapter = *ad;
        } else if (a == "--size") {
            const char* v = value();
            const char* x = v ? std::strchr(v, 'x') : nullptr;
            std::optional<long> w, h;
            // Splits at the first small x, so "640x480" gives "640" and "480". With no x both
            // numbers stay empty and the check below refuses the option.
            if (x) {
                w = parseNumber(std::string(v, x).c_str(), 1, Video::kMaxSurfaceSide);
                h = parseNumber(x + 1, 1, Video::kMaxSurfaceSide);
            }
            if (!w || !h) return fail(cmd, "--size needs WIDTHxHEIGHT, each from 1 to 16384");
            width = static_cast<int>(*w);
            height = static_cast<int>(*h);
        } else if (a == "--threads") {
            auto v = parseNumber(value(), 1, 4096);
            if (!v) return fail(cmd, "--threads needs a number from 1 to 4096");
            threads = static_cast<int>(*v);
        } else if (a == "--quiet") {
            quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            return fail(cmd, "unknown option " + a + " (see --help)");
        } else if (input.empty()) {
            input = a;
        } else {
            return fail(cmd, "one parameter file only (see --help)");
        }
    }
    if (input.empty()) return fail(cmd, "which parameter file? (see --help)");
    // The picture file stores no size: a picture of another size would not come back.
    if (width > 0 && !xptPath.empty()) return fail(cmd, "--xpt cannot store a picture of a custom --size");
    // With neither option the list is empty: the picture is still rendered and its time printed,
    // but no file is written.
    std::vector<BatchOutput> outputs;
    if (!xptPath.empty()) outputs.push_back({"--xpt", xptPath});
    if (!pngPath.empty()) outputs.push_back({"--png", pngPath});
    if (auto why = checkOutputs({input}, outputs)) return fail(cmd, *why);

    FileSystem fs;
    // Must come before the read, so that a save cut short is finished or undone and the file is
    // read whole.
    fs.settleInterruptedWrite(input);
    std::string why;
    auto bytes = fs.readFile(input, 4u << 20, &why);
    if (!bytes) return fail(cmd, input + ": " + why);
    FractalSettings settings;
    RenderState state;
    char methodKey = '1';
    bool fullView = true;
    if (readParameters(*bytes, StoredParams{settings, state.resumeX, state.resumeY, methodKey, fullView}) == 0)
        return fail(cmd, input + ": empty parameter file");
    if (method) methodKey = *method;
    // Tested after --method has replaced the stored key, so a file with an unusable key can still
    // be rendered by giving the option.
    if (methodKey != '1' && methodKey != 'T' && methodKey != 'G' && methodKey != 'B')
        return fail(cmd, input + ": pass method '" + std::string(1, methodKey) + "' is not 1, T, G or B (use --method)");

    // Looked up after all options are read, so --adapter and --mode may come in either order. The
    // mode stored in the file is replaced by this one.
    const int index = modeIndex.value_or(defaultVideoModeIndex(adapter));
    settings.videoModeIndex = static_cast<int16_t>(index);
    Video video(adapter);
    BatchHost host(video, quiet ? ProgressStyle::None : progressStyle(isatty(STDERR_FILENO), std::getenv("TERM")));
    Pc pc{video, host, fs};
    // Dereferenced without a test, so index must name a known mode; --mode admits only 1 to 7, and
    // otherwise it is the adapter's default.
    const VideoModeInfo& mode = *videoModeForIndex(index);
    int ok = width > 0 ? video.setCustomSurface(mode.number, width, height) : video.setVideoMode(mode.number);
    if (ok == 0)
        return fail(cmd, std::string("mode ") + std::to_string(index) + " (" + std::string(mode.menuName) + ") is not available on the " +
                             adapterName(adapter) + " adapter");

    Engine engine;
    engine.setThreads(threads);
    // These are the highest coordinates, not counts: a 320x200 mode gives 319 and 199, as
    // enterGraphics does in the browser.
    int32_t screenWidth = video.width() - 1;
    int32_t screenHeight = video.height() - 1;
    uint8_t lastKey = 0;
    std::vector<uint8_t> menuSaveBuffer(video.imageSize(0, 0, 250, 75));
    RenderEnv env{pc, engine, settings, state, methodKey, screenWidth, screenHeight, lastKey, menuSaveBuffer};
    renderPicture(env, true);
    // The bar must be gone before the elapsed time is printed, or the two could share a terminal
    // line.
    host.endProgress();
    // A picture written to standard output must not have the line in its bytes.
    const bool pictureOnStdout = (!xptPath.empty() && sameFile(xptPath, "/dev/stdout")) ||
                                 (!pngPath.empty() && sameFile(pngPath, "/dev/stdout"));
    std::fprintf(pictureOnStdout ? stderr : stdout, "Elapsed time: %s (%.1f seconds)\n",
                 elapsedText(state.elapsedSeconds).c_str(), static_cast<double>(state.elapsedSeconds));

    if (!xptPath.empty()) {
        PaletteTable palette{};
        readPalette(video, palette);
        // Written before the PNG, so when the PNG fails the command returns 2 but this file stays.
        IoResult r = fs.writeFileAtomic(xptPath, encodeXPaint(video, palette));
        if (!r.ok) return fail(cmd, r.message);
    }
    if (!pngPath.empty()) {
        std::string error;
        if (!writeGraphicsPng(video, pngPath, &error)) return fail(cmd, error);
    }
    return 0;
}

int convertCommand(int argc, char** argv) {
    const char* cmd = "convert";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kConvertHelp, stdout);
            return 0;
        }
        if (!a.empty() && a[0] == '-') return fail(cmd, "unknown option " + a + " (see --help)");
        args.push_back(a);
    }
    if (args.size() != 2) return fail(cmd, "needs IN.XPT and OUT.png (see --help)");
    // The empty option name makes describe() show the path alone, as this command has no options
    // for its files.
    if (auto why = checkOutputs({args[0]}, {{"", args[1]}})) return fail(cmd, *why);
    FileSystem fs;
    fs.settleInterruptedWrite(args[0]);
    std::string why;
    auto bytes = fs.readFile(args[0], kXPaintReadLimit, &why);
    if (!bytes) return fail(cmd, args[0] + ": " + why);
    // Must pass before byte 4 is read below to choose the adapter.
    if (!isXPaint(*bytes)) return fail(cmd, args[0] + ": not an X-Paint picture");
    // Hercules pictures need the Hercules adapter; every other mode is a VGA one.
    Video video((*bytes)[4] == 8 ? Adapter::Hercules : Adapter::Vga);
    if (showXPaint(*bytes, video) == 0) return fail(cmd, args[0] + ": its mode cannot be shown");
    std::string error;
    if (!writeGraphicsPng(video, args[1], &error)) return fail(cmd, error);
    return 0;
}

}  // namespace

int runRenderCommand(int argc, char** argv) {
    // The whole command runs inside the guard, so the memory for a large --size falls under it
    // too.
    return withMemoryGuard("render", [&] { return renderCommand(argc, argv); });
}

int runConvertCommand(int argc, char** argv) {
    return withMemoryGuard("convert", [&] { return convertCommand(argc, argv); });
}

}  // namespace vesper

// Batch commands: `render` draws a parameter file on the virtual display and writes the
// picture as an X-Paint file and/or a PNG; `convert` turns an X-Paint file into a PNG.
// They run the same renderer as the program, with a host that has no keyboard.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "engine/deepwindow.h"
#include "files/paramfile.h"
#include "files/xpaint.h"
#include "palette/palette.h"
#include "platform/pngio.h"
#include "platform/screenshot.h"
#include "platform/videomodes.h"
#include "render/render.h"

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

    bool keyPressed() override {
        if (showProgress_ && ++polls_ >= pollsPerLook_) {
            polls_ = 0;
            look();
        }
        return false;
    }
    // Every poll finds nothing; those before the next look at the clock can be taken
    // at once.
    uint32_t quietPolls() override {
        if (!showProgress_) return kManyPolls;
        return static_cast<uint32_t>(std::min<long>(pollsPerLook_ - polls_ - 1, kManyPolls));
    }
    void skipPolls(uint32_t n) override {
        if (showProgress_) polls_ += n;
    }
    uint8_t readKey() override {
        endProgress();
        return 13;
    }
    void delayMs(int) override {}
    uint32_t tickCount() override {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        return static_cast<uint32_t>(static_cast<double>(ms) * 18.2 / 1000.0);
    }
    int mouseReset() override { return 0; }
    uint64_t clockSeed() override {
        return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }

    // Clears the bar, once the picture is complete.
    void endProgress() {
        progress_.end();
        showProgress_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr long kManyPolls = 1L << 30;

    void look() {
        const auto now = Clock::now();
        const double sinceLook = std::chrono::duration<double>(now - lastLook_).count();
        lastLook_ = now;
        if (sinceLook < 0.05 && pollsPerLook_ < (1 << 20)) pollsPerLook_ *= 2;
        if (sinceLook > 0.4 && pollsPerLook_ > 1) pollsPerLook_ /= 2;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (progress_.due(elapsed)) progress_.show(elapsed, doneFraction(), video_.pixels().size());
    }

    // The share of the screen that holds a colour, from an even sample of its pixels.
    double doneFraction() const {
        const std::vector<uint8_t>& pixels = video_.pixels();
        if (pixels.empty()) return 0;
        const std::size_t samples = std::min<std::size_t>(pixels.size(), 4096);
        std::size_t coloured = 0;
        for (std::size_t i = 0; i < samples; ++i)
            if (pixels[i * pixels.size() / samples] != 0) ++coloured;
        return static_cast<double>(coloured) / static_cast<double>(samples);
    }

    const Video& video_;
    ProgressDisplay progress_;
    bool showProgress_;
    long polls_ = 0;
    long pollsPerLook_ = 1;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastLook_ = start_;
};

int fail(const char* command, const std::string& message) {
    std::fprintf(stderr, "vesperlyn %s: %s\n", command, message.c_str());
    return 2;
}

const char* adapterName(Adapter a) {
    switch (a) {
        case Adapter::Vga:
            return "VGA";
        case Adapter::Ega:
            return "EGA";
        case Adapter::Cga:
            return "CGA";
        case Adapter::Hercules:
            return "Hercules";
    }
    return "?";
}

struct RenderRequest {
    std::string xptPath, pngPath;
    std::optional<int> modeIndex;
    std::optional<char> method;
    Adapter adapter = Adapter::Vga;
    int width = 0, height = 0;
    int threads = 0;  // every core
    bool quiet = false;
    DeepWindowRequest deep;
};

OptionSpec outputOption(std::string name, std::string valueName, std::string help,
                        std::string& into) {
    return {name, std::move(valueName), std::move(help),
            [name, &into](const std::vector<std::string>& v) -> std::optional<std::string> {
                if (v[0].empty()) return name + " needs a file name";
                into = v[0];
                return std::nullopt;
            }};
}

CommandSpec renderSpec(RenderRequest& r) {
    CommandSpec spec;
    spec.command = "render";
    spec.synopsis =
        "Usage: vesperlyn render FILE.FRC [options]\n"
        "\n"
        "Renders a parameter file on the virtual display and writes the picture.\n";
    spec.optionsTitle = "Options:";
    spec.options = {
        wholeOption("--mode", "N",
                    "video mode 1..7 (1 640x350x16, 2 640x200x16, 3 320x200x16,\n"
                    "4 320x200x4, 5 320x200x256, 6 720x348x2, 7 640x480x16);\n"
                    "default: the adapter's own (VGA 5, EGA 3, CGA 4, Hercules 6)",
                    1, 7, [&r](long n) { r.modeIndex = static_cast<int>(n); }),
        methodOption("pass method 1, T (tesseral), G (guessing) or B (boundary trace);\n"
                     "default: the one stored in the file",
                     [&r](char m) { r.method = m; }),
        outputOption("--xpt", "OUT.XPT", "write the picture as an X-Paint file", r.xptPath),
        outputOption("--png", "OUT.png", "write the picture as an indexed PNG", r.pngPath),
        adapterOption("vga (default), ega, cga or hercules", r.adapter),
        {"--size", "WxH", "render a picture of any size (up to 16384x16384) in the mode's colours",
         [&r](const std::vector<std::string>& v) -> std::optional<std::string> {
             const auto x = v[0].find('x');
             std::optional<long> w, h;
             if (x != std::string::npos) {
                 w = parseWhole(v[0].substr(0, x), 1, Video::kMaxSurfaceSide);
                 h = parseWhole(v[0].substr(x + 1), 1, Video::kMaxSurfaceSide);
             }
             if (!w || !h)
                 return "--size needs WIDTHxHEIGHT, each from 1 to 16384, not '" + v[0] + "'";
             r.width = static_cast<int>(*w);
             r.height = static_cast<int>(*h);
             return std::nullopt;
         }},
        threadsOption("use at most N threads", r.threads),
        flagOption("--quiet", "no progress display and no elapsed-time line",
                   [&r] { r.quiet = true; }),
    };
    for (OptionSpec& option : deepWindowOptions(r.deep, 1))
        spec.options.push_back(std::move(option));
    return spec;
}

CommandSpec convertSpec() {
    CommandSpec spec;
    spec.command = "convert";
    spec.synopsis =
        "Usage: vesperlyn convert IN.XPT OUT.png\n"
        "\n"
        "Draws an X-Paint picture in its own mode and palette and writes it as an indexed PNG.\n";
    spec.optionsTitle = "Options:";
    return spec;
}

int renderCommand(int argc, char** argv, Leftovers* leftovers) {
    const char* cmd = "render";
    RenderRequest r;
    const CommandSpec spec = renderSpec(r);
    const ParsedArguments parsed = parseArguments(spec, argc, argv);
    if (auto code = endOfParsing(spec, parsed)) return *code;
    if (parsed.positional.size() > 1) return usageError(spec, "one parameter file only");
    if (parsed.positional.empty()) return usageError(spec, "which parameter file?");
    const std::string& input = parsed.positional[0];
    const std::string &xptPath = r.xptPath, &pngPath = r.pngPath;
    const Adapter adapter = r.adapter;
    const int width = r.width, height = r.height;
    // The picture file stores no size: a picture of another size would not come back.
    if (width > 0 && !xptPath.empty())
        return usageError(spec, "--xpt cannot store a picture of a custom --size");
    // A render that keeps nothing is a mistake, found before the time is spent.
    if (xptPath.empty() && pngPath.empty())
        return usageError(spec, "nothing to write: add --png OUT.png or --xpt OUT.XPT");
    std::vector<BatchOutput> outputs;
    if (!xptPath.empty()) outputs.push_back({"--xpt", xptPath});
    if (!pngPath.empty()) outputs.push_back({"--png", pngPath});
    if (auto why = checkOutputs({input}, outputs)) return fail(cmd, *why);

    FileSystem fs;
    fs.settleInterruptedWrite(input);
    std::string why;
    auto bytes = fs.readFile(input, 4u << 20, &why);
    if (!bytes) return fail(cmd, input + ": " + why);
    FractalSettings settings;
    RenderState state;
    char methodKey = '1';
    bool fullView = true;
    DeepView deep;
    bool deepRead = false;
    std::string deepNote;
    if (readParameters(*bytes,
                       StoredParams{settings, state.resumeX, state.resumeY, methodKey, fullView},
                       &deep, &deepRead, &deepNote) == 0)
        return fail(cmd, input + ": empty parameter file");
    if (!deepNote.empty() && !r.quiet)
        std::fprintf(stderr, "vesperlyn %s: %s: %s\n", cmd, input.c_str(), deepNote.c_str());
    if (r.method) methodKey = *r.method;
    if (methodKey != '1' && methodKey != 'T' && methodKey != 'G' && methodKey != 'B')
        return fail(cmd, input + ": pass method '" + std::string(1, methodKey) +
                             "' is not 1, T, G or B (use --method)");

    const int index = r.modeIndex.value_or(defaultVideoModeIndex(adapter));
    settings.videoModeIndex = static_cast<int16_t>(index);
    // Made here, not on the stack, so that they can be left to the end of the process.
    const auto videoOwner = std::make_shared<Video>(adapter);
    Video& video = *videoOwner;
    BatchHost host(video, r.quiet ? ProgressStyle::None
                                  : progressStyle(isatty(STDERR_FILENO), std::getenv("TERM")));
    Pc pc{video, host, fs};
    const VideoModeInfo& mode = *videoModeForIndex(index);
    int ok = width > 0 ? video.setCustomSurface(mode.number, width, height)
                       : video.setVideoMode(mode.number);
    if (ok == 0)
        return fail(cmd, std::string("mode ") + std::to_string(index) + " (" +
                             std::string(mode.menuName) + ") is not available on the " +
                             adapterName(adapter) + " adapter");

    const auto engineOwner = std::make_shared<Engine>();
    Engine& engine = *engineOwner;
    engine.setThreads(r.threads);
    int32_t screenWidth = video.width() - 1;
    int32_t screenHeight = video.height() - 1;
    uint8_t lastKey = 0;
    std::vector<uint8_t> menuSaveBuffer(video.imageSize(0, 0, 250, 75));
    // The window as a deep view is worked out (in many digits) only where it is read: a
    // limit past 16 bits with no centre given.
    if (!deepRead && !r.deep.centreRe && r.deep.iterations.value_or(0) > 32767)
        deep = deepViewOfWindow(settings.viewLeft, settings.viewRight, settings.viewTop,
                                settings.viewBottom);
    bool useDeep = deepRead;
    if (auto why = applyDeepWindow(r.deep, settings, deep, useDeep, screenWidth, screenHeight))
        return usageError(spec, *why);
    RenderEnv env{pc,          engine,       settings, state,         methodKey,
                  screenWidth, screenHeight, lastKey,  menuSaveBuffer};
    if (useDeep) env.deep = &deep;
    env.deepMethod = r.deep.method;
    renderPicture(env, true);
    host.endProgress();
    if (!r.quiet) {
        // A picture written to standard output must not have the line in its bytes.
        const bool pictureOnStdout = (!xptPath.empty() && sameFile(xptPath, "/dev/stdout")) ||
                                     (!pngPath.empty() && sameFile(pngPath, "/dev/stdout"));
        std::fprintf(pictureOnStdout ? stderr : stdout, "Elapsed time: %s (%.1f seconds)\n",
                     elapsedText(state.elapsedSeconds).c_str(),
                     static_cast<double>(state.elapsedSeconds));
    }

    if (!xptPath.empty()) {
        PaletteTable palette{};
        readPalette(video, palette);
        IoResult written = fs.writeFileAtomic(xptPath, encodeXPaint(video, palette));
        if (!written.ok) return fail(cmd, written.message);
    }
    if (!pngPath.empty()) {
        std::string error;
        // The render's threads, still running, compress the picture's bands.
        const PngThreads lent = [&engine](int count, const std::function<void(int)>& job) {
            engine.runOnThreads(count, job);
        };
        if (!writeGraphicsPng(video, pngPath, &error, r.threads, lent)) return fail(cmd, error);
    }
    if (leftovers) leftovers->kept.insert(leftovers->kept.end(), {engineOwner, videoOwner});
    return 0;
}

int convertCommand(int argc, char** argv) {
    const char* cmd = "convert";
    const CommandSpec spec = convertSpec();
    const ParsedArguments parsed = parseArguments(spec, argc, argv);
    if (auto code = endOfParsing(spec, parsed)) return *code;
    const std::vector<std::string>& args = parsed.positional;
    if (args.size() != 2) return usageError(spec, "needs IN.XPT and OUT.png");
    if (auto why = checkOutputs({args[0]}, {{"", args[1]}})) return fail(cmd, *why);
    FileSystem fs;
    fs.settleInterruptedWrite(args[0]);
    std::string why;
    auto bytes = fs.readFile(args[0], kXPaintReadLimit, &why);
    if (!bytes) return fail(cmd, args[0] + ": " + why);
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
    return withMemoryGuard("render", [&] { return renderCommand(argc, argv, nullptr); });
}

int runRenderCommandLeaving(int argc, char** argv, Leftovers& leftovers) {
    return withMemoryGuard("render", [&] { return renderCommand(argc, argv, &leftovers); });
}

int runConvertCommand(int argc, char** argv) {
    return withMemoryGuard("convert", [&] { return convertCommand(argc, argv); });
}

}  // namespace vesper

// Batch commands: `render` draws a parameter file on the virtual display and writes the
// picture as an X-Paint file and/or a PNG; `convert` turns an X-Paint file into a PNG.
// They run the same renderer as the program, with a host that has no keyboard.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/picture.h"
#include "cli/progress.h"
#include "cli/tilestamp.h"
#include "files/xpaint.h"
#include "palette/palette.h"
#include "platform/pngio.h"
#include "platform/screenshot.h"
#include "render/render.h"
#include "render/tile.h"

namespace vesper {

namespace {

// The largest side of a picture rendered in tiles (each tile is one surface).
constexpr long kMaxPictureSide = 1L << 20;

// The 2 it returns is the command's exit code, so a caller reports and leaves in one statement. It
// suits failures of files or rendering; mistakes in the arguments go through usageError, which
// also takes the spec.
int fail(const char* command, const std::string& message) {
    std::fprintf(stderr, "vesperlyn %s: %s\n", command, message.c_str());
    return 2;
}

// Filled by the option callbacks of renderSpec, which hold references into it: the object must
// stay in place and outlive the spec for as long as arguments are parsed.
struct RenderRequest {
    std::string xptPath, pngPath;
    // Empty when --mode is not given; renderCommand then takes the adapter's default mode for the
    // picture's size and the tile stamp.
    std::optional<int> modeIndex;
    std::optional<char> method;
    Adapter adapter = Adapter::Vga;
    // Zero means the mode's own size. The --size callback sets both or neither, so later tests of
    // width alone also answer for height.
    int width = 0, height = 0;
    // A count of 0 means that --tile was not given; once it is, the index lies in 1..tileCount.
    int64_t tileIndex = 0, tileCount = 0;  // --tile I/N (I from 1)
    std::optional<PictureRect> region;     // --region X Y W H
    int threads = 0;                       // every core
    bool quiet = false;
    DeepWindowRequest deep;
};

// Builds an option that stores a file name in `into`, which the callback keeps by reference. The
// name is copied rather than moved because the callback needs it too, for its error text.
OptionSpec outputOption(std::string name, std::string valueName, std::string help,
                        std::string& into) {
    return {name, std::move(valueName), std::move(help),
            [name, &into](const std::vector<std::string>& v) -> std::optional<std::string> {
                // An empty path is how renderCommand recognises an output that was not asked for,
                // so an empty name is refused here instead of silently dropping the picture.
                if (v[0].empty()) return name + " needs a file name";
                into = v[0];
                return std::nullopt;
            }};
}

// The returned spec is tied to `r`: its callbacks write there when parseArguments runs them. They
// check one option at a time; rules that involve several options wait for renderCommand, since
// options may come in any order.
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
        {"--size", "WxH",
         "render a picture of any size (up to 16384x16384, and up to\n"
         "1048576x1048576 in tiles) in the mode's colours",
         [&r](const std::vector<std::string>& v) -> std::optional<std::string> {
             // For "800x600" x is 3, so the parts are "800" and "600". Without an 'x' both numbers
             // stay empty and the one error below covers that case as well.
             const auto x = v[0].find('x');
             std::optional<long> w, h;
             if (x != std::string::npos) {
                 w = parseWhole(v[0].substr(0, x), 1, kMaxPictureSide);
                 h = parseWhole(v[0].substr(x + 1), 1, kMaxPictureSide);
             }
             if (!w || !h)
                 return "--size needs WIDTHxHEIGHT, each from 1 to 16384 (to 1048576 with "
                        "--tile or --region), not '" +
                        v[0] + "'";
             // The casts lose nothing: both values are at most 1048576. Whether a side above 16384
             // is allowed depends on --tile and --region, so renderCommand decides it.
             r.width = static_cast<int>(*w);
             r.height = static_cast<int>(*h);
             return std::nullopt;
         }},
        {"--tile", "I/N",
         "render tile I (1..N, left to right, then down) of N for assemble:\n"
         "a grid of tiles nearest to square; methods T, G and B render\n"
         "their tiles with the single pass (assembled, they make the picture\n"
         "of method 1)",
         [&r](const std::vector<std::string>& v) -> std::optional<std::string> {
             const auto slash = v[0].find('/');
             std::optional<long> i, n;
             if (slash != std::string::npos) {
                 n = parseWhole(v[0].substr(slash + 1), 1, 1L << 20);
                 i = parseWhole(v[0].substr(0, slash), 1, n.value_or(1));
             }
             if (!i || !n)
                 return "--tile needs I/N with 1 <= I <= N <= 1048576, not '" + v[0] + "'";
             r.tileIndex = *i;
             r.tileCount = *n;
             return std::nullopt;
         }},
        {"--region", "X Y W H",
         "render only the W x H pixels from column X, row Y of the picture\n"
         "(as --tile, with a rectangle of your own)",
         [&r](const std::vector<std::string>& v) -> std::optional<std::string> {
             std::optional<long> n[4];
             // The first two values are a position, counted from 0; the last two are a size, at
             // least 1 and at most one surface side. Whether the rectangle fits in the picture is
             // checked in renderCommand, where the picture's size is known.
             for (int k = 0; k < 4; ++k)
                 n[k] = parseWhole(v[static_cast<std::size_t>(k)], k < 2 ? 0 : 1,
                                   k < 2 ? kMaxPictureSide - 1 : Video::kMaxSurfaceSide);
             if (!n[0] || !n[1] || !n[2] || !n[3])
                 return std::string("--region needs X Y from 0 and W H from 1 to 16384");
             r.region = PictureRect{*n[0], *n[1], *n[2], *n[3]};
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

// Works in the order parse, check, render, write, so that bad combinations of options end the
// command before any drawing. A null `leftovers` means that the engine and the display are
// destroyed on return.
int renderCommand(int argc, char** argv, Leftovers* leftovers) {
    const char* cmd = "render";
    RenderRequest r;
    // Parsing this spec is what fills `r`; its fields hold only their defaults until
    // parseArguments has returned.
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
    // A part, from --tile or --region, takes its own path below: a surface of the part's size, a
    // stamp in the PNG and no X-Paint output.
    const bool inParts = r.tileCount > 0 || r.region.has_value();
    if (r.tileCount > 0 && r.region) return usageError(spec, "--tile or --region, not both");
    if (inParts && !xptPath.empty())
        return usageError(spec, "--xpt cannot store a part of a picture: use --png");
    // The --size option accepts sides up to 1048576 for the sake of parts. A whole picture must
    // fit one surface, so 20000x100 passes the parser and is stopped here unless a part is asked
    // for.
    if (!inParts && (width > Video::kMaxSurfaceSide || height > Video::kMaxSurfaceSide))
        return usageError(spec, "--size past 16384 a side is rendered in parts: add --tile I/N");
    // A render that keeps nothing is a mistake, found before the time is spent.
    if (xptPath.empty() && pngPath.empty())
        return usageError(spec, "nothing to write: add --png OUT.png or --xpt OUT.XPT");
    std::vector<BatchOutput> outputs;
    if (!xptPath.empty()) outputs.push_back({"--xpt", xptPath});
    if (!pngPath.empty()) outputs.push_back({"--png", pngPath});
    // The input goes along with the outputs so that they can be checked against each other, before
    // the file is read or anything is drawn.
    if (auto why = checkOutputs({input}, outputs)) return fail(cmd, *why);

    FileSystem fs;
    ParameterFileContents file;
    if (auto why = readParameterFileContents(fs, input, file)) return fail(cmd, *why);
    // What a tile's fingerprint is made of, with the options that decide its colours.
    std::vector<uint8_t> fileBytes;
    // Only parts carry a stamp, so a whole picture skips this second read of the file. The read is
    // limited to 4 MiB.
    if (inParts) {
        std::string why;
        if (auto bytes = fs.readFile(input, 4u << 20, &why)) fileBytes = std::move(*bytes);
    }
    if (!file.deepNote.empty() && !r.quiet)
        std::fprintf(stderr, "vesperlyn %s: %s: %s\n", cmd, input.c_str(), file.deepNote.c_str());

    // Made here, not on the stack, so that they can be left to the end of the process.
    const auto videoOwner = std::make_shared<Video>(adapter);
    Video& video = *videoOwner;
    BatchHost host(video, r.quiet ? ProgressStyle::None
                                  : progressStyle(isatty(STDERR_FILENO), std::getenv("TERM")));
    Pc pc{video, host, fs};
    const auto engineOwner = std::make_shared<Engine>();
    Engine& engine = *engineOwner;
    engine.setThreads(r.threads);
    // The empty part and the two zeros at the end stand for a whole picture; the block for parts
    // below replaces them.
    PictureRequest request{r.modeIndex, r.method, adapter, width, height, r.deep, {}, 0, 0};
    // A part is drawn on a surface of its own size; the picture may be larger than any.
    const int index = r.modeIndex.value_or(defaultVideoModeIndex(adapter));
    const VideoModeInfo& mode = *videoModeForIndex(index);
    // Width decides for both sides. With --size 800x600 the picture is 800x600; without it, mode 5
    // gives 320x200.
    const int64_t pictureWidth = width > 0 ? width : mode.width;
    const int64_t pictureHeight = width > 0 ? height : mode.height;
    const std::string pictureSize =
        std::to_string(pictureWidth) + "x" + std::to_string(pictureHeight);
    if (inParts) {
        PictureRect part;
        if (r.tileCount > 0) {
            // The grid divides the whole picture, not the surface, and gives no value when this
            // number of tiles cannot cut it on whole pixels.
            const std::optional<TileGrid> grid = tileGrid(pictureWidth, pictureHeight, r.tileCount);
            if (!grid)
                return usageError(spec, std::to_string(r.tileCount) + " tiles cannot cut a " +
                                            pictureSize + " picture on whole pixels");
            part = tileRect(pictureWidth, pictureHeight, *grid, r.tileIndex);
        } else {
            part = *r.region;
            // Touching the edge is allowed: in a 320x200 picture X 280 with W 40 ends at 320 and
            // passes, while X 300 with W 40 ends at 340 and is refused.
            if (part.x + part.w > pictureWidth || part.y + part.h > pictureHeight)
                return usageError(spec, "--region reaches outside the " + pictureSize + " picture");
        }
        // Matters for tiles, as --region already limits W and H. A picture of 1048576x1048576
        // needs a 64 by 64 grid, 4096 tiles, to bring each tile down to 16384 a side.
        if (part.w > Video::kMaxSurfaceSide || part.h > Video::kMaxSurfaceSide)
            return usageError(spec, "a part of " + std::to_string(part.w) + "x" +
                                        std::to_string(part.h) +
                                        " is larger than 16384 a side: use more tiles");
        // The part sets what is drawn, while the full picture size travels beside it, so that the
        // part can be placed within the whole.
        request.part = part;
        request.pictureWidth = pictureWidth;
        request.pictureHeight = pictureHeight;
    }
    RenderState state;
    // The `usage` flag separates a problem with the options, reported with the spec, from a
    // failure of the render itself.
    if (auto problem = renderParameterFile(file, input, request, pc, engine, state))
        return problem->usage ? usageError(spec, problem->message) : fail(cmd, problem->message);
    // Closes the progress display before the elapsed-time line is printed, so that the two do not
    // mix on a terminal.
    host.endProgress();
    if (!r.quiet) {
        // A picture written to standard output must not have the line in its bytes.
        const bool pictureOnStdout = (!xptPath.empty() && sameFile(xptPath, "/dev/stdout")) ||
                                     (!pngPath.empty() && sameFile(pngPath, "/dev/stdout"));
        std::fprintf(pictureOnStdout ? stderr : stdout, "Elapsed time: %s (%.1f seconds)\n",
                     elapsedText(state.elapsedSeconds).c_str(),
                     static_cast<double>(state.elapsedSeconds));
    }

    // The checks above have ruled out --size and parts here, so the display holds a whole picture
    // in the mode's own size.
    if (!xptPath.empty()) {
        PaletteTable palette{};
        readPalette(video, palette);
        IoResult written = fs.writeFileAtomic(xptPath, encodeXPaint(video, palette));
        if (!written.ok) return fail(cmd, written.message);
    }
    if (!pngPath.empty() && inParts) {
        const PictureRect& part = *request.part;
        // Where the part belongs, and what rendered it: everything that decides its colours.
        std::string error;
        std::vector<uint8_t> png;
        // Encoded in memory rather than straight to the file, because the stamp has to be added
        // before the single atomic write.
        if (!encodeGraphicsPng(video, png, &error)) return fail(cmd, pngPath + ": " + error);
        // Tiles of one picture must build the same text, so it holds the full size but not the
        // tile's position, which the stamp records separately. The method is absent because parts
        // are rendered with the single pass. Options not given still fill their place, iterations
        // with -1. An option that changes colours belongs in this text, or tiles that do not match
        // would share a fingerprint.
        const std::string settingsText =
            "mode " + std::to_string(index) + " adapter " +
            std::to_string(static_cast<int>(adapter)) + " size " + pictureSize + " centre " +
            r.deep.centreRe.value_or("") + " " + r.deep.centreIm.value_or("") + " width " +
            r.deep.width.value_or("") + " iter " + std::to_string(r.deep.iterations.value_or(-1));
        const TileStamp stamp{
            pictureWidth,
            pictureHeight,
            part.x,
            part.y,
            part.w,
            part.h,
            fingerprintOf(std::vector<uint8_t>(settingsText.begin(), settingsText.end()),
                          fingerprintOf(fileBytes))};
        addPngText(png, kTileKeyword, formatTileStamp(stamp));
        IoResult written = fs.writeFileAtomic(pngPath, png);
        if (!written.ok) return fail(cmd, written.message);
    } else if (!pngPath.empty()) {
        std::string error;
        // The render's threads, still running, compress the picture's bands.
        const PngThreads lent = [&engine](int count, const std::function<void(int)>& job) {
            engine.runOnThreads(count, job);
        };
        if (!writeGraphicsPng(video, pngPath, &error, r.threads, lent)) return fail(cmd, error);
    }
    // Reached only after every file is written; a command that fails earlier tears everything down
    // itself. The shared pointers keep the engine and the display alive after this function
    // returns.
    if (leftovers) leftovers->kept.insert(leftovers->kept.end(), {engineOwner, videoOwner});
    return 0;
}

// Shows the picture on a virtual display and writes that display as a PNG, with no engine and no
// progress host.
int convertCommand(int argc, char** argv) {
    const char* cmd = "convert";
    const CommandSpec spec = convertSpec();
    const ParsedArguments parsed = parseArguments(spec, argc, argv);
    if (auto code = endOfParsing(spec, parsed)) return *code;
    const std::vector<std::string>& args = parsed.positional;
    if (args.size() != 2) return usageError(spec, "needs IN.XPT and OUT.png");
    if (auto why = checkOutputs({args[0]}, {{"", args[1]}})) return fail(cmd, *why);
    FileSystem fs;
    // Has to come before the read, so that what is read is the file as an interrupted write has
    // been settled.
    fs.settleInterruptedWrite(args[0]);
    std::string why;
    auto bytes = fs.readFile(args[0], kXPaintReadLimit, &why);
    if (!bytes) return fail(cmd, args[0] + ": " + why);
    // Must stay ahead of the display's construction, which reads byte 4 of the header to choose
    // the adapter.
    if (!isXPaint(*bytes)) return fail(cmd, args[0] + ": not an X-Paint picture");
    // Hercules pictures need the Hercules adapter; every other mode is a VGA one.
    Video video((*bytes)[4] == 8 ? Adapter::Hercules : Adapter::Vga);
    // A result of 0 means that nothing was shown, so the command stops before an output file is
    // written.
    if (showXPaint(*bytes, video) == 0) return fail(cmd, args[0] + ": its mode cannot be shown");
    std::string error;
    if (!writeGraphicsPng(video, args[1], &error)) return fail(cmd, error);
    return 0;
}

}  // namespace

// Passes no leftovers, so the engine's threads have ended and the display is gone when this
// returns; that suits a caller that goes on running.
int runRenderCommand(int argc, char** argv) {
    return withMemoryGuard("render", [&] { return renderCommand(argc, argv, nullptr); });
}

// The caller should hold `leftovers` until the process ends: destroying it earlier runs the very
// teardown it is there to avoid.
int runRenderCommandLeaving(int argc, char** argv, Leftovers& leftovers) {
    return withMemoryGuard("render", [&] { return renderCommand(argc, argv, &leftovers); });
}

int runConvertCommand(int argc, char** argv) {
    return withMemoryGuard("convert", [&] { return convertCommand(argc, argv); });
}

}  // namespace vesper

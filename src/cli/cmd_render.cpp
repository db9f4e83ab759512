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
#include "files/xpaint.h"
#include "palette/palette.h"
#include "platform/pngio.h"
#include "platform/screenshot.h"
#include "render/render.h"

namespace vesper {

namespace {

int fail(const char* command, const std::string& message) {
    std::fprintf(stderr, "vesperlyn %s: %s\n", command, message.c_str());
    return 2;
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
    ParameterFileContents file;
    if (auto why = readParameterFileContents(fs, input, file)) return fail(cmd, *why);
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
    PictureRequest request{r.modeIndex, r.method, adapter, width, height, r.deep};
    RenderState state;
    if (auto problem = renderParameterFile(file, input, request, pc, engine, state))
        return problem->usage ? usageError(spec, problem->message) : fail(cmd, problem->message);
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
        if (!writeGraphicsPng(video, pngPath, &error, r.threads)) return fail(cmd, error);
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

// Command line: runs the program in a window or headless on the virtual display, or runs
// one of the batch commands (eval, render, convert).
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "platform/headless/headless.h"
#include "platform/headless/keyscript.h"
#include "platform/pc.h"
#include "platform/sdl/window.h"
#include "platform/video.h"
#include "ui/program.h"
#include "ui/session.h"

namespace {

using vesper::Adapter;

struct Options {
    bool headless = false;
    Adapter adapter = Adapter::Vga;
    std::optional<std::string> keys;
    std::optional<std::string> keysFile;
    std::string shotsDir;
    bool mouse = false;
    int timeoutSeconds = 60;
    bool realClock = false;
    int threads = 0;           // 0: one per core
    std::string headlessOnly;  // the first option given that needs --headless
    bool native = false;       // the Mode menu offers the Window mode
    int nativeWidth = 0;       // its size as given (0: the window's own)
    int nativeHeight = 0;
};

// The explorer's options, filling `options`.
vesper::CommandSpec explorerCommand(Options& options) {
    using vesper::OptionSpec;
    // Marks an option as one that only a headless run takes.
    auto headlessOnly = [&options](OptionSpec option) {
        auto take = std::move(option.take);
        option.take = [&options, name = option.name,
                       take = std::move(take)](const std::vector<std::string>& values) {
            if (options.headlessOnly.empty()) options.headlessOnly = name;
            return take(values);
        };
        return option;
    };
    auto text = [](std::string name, std::string value, std::string help, auto set) {
        return OptionSpec{std::move(name), std::move(value), std::move(help),
                          [set](const std::vector<std::string>& v) { return set(v[0]); }};
    };
    vesper::CommandSpec spec;
    spec.synopsis =
        "Usage:\n"
        "  vesperlyn [--adapter A] [--native]   the explorer in a window\n"
        "  vesperlyn --headless [options]       the explorer on a virtual display, driven by a "
        "key script\n"
        "  vesperlyn render FILE.FRC [options]  render a parameter file to an X-Paint file or PNG\n"
        "  vesperlyn convert IN.XPT OUT.png     write an X-Paint picture as PNG\n"
        "  vesperlyn assemble --out BIG.png TILE.png...  put the tiles of render --tile together\n"
        "  vesperlyn eval [options] X Y ...     colour and iterations of single pixels\n"
        "  vesperlyn movie KEY.FRC [options]    a zoom movie through keyframes\n"
        "  vesperlyn --help | --version\n";
    spec.optionsTitle = "Options of the explorer:";
    spec.listHelp = false;
    spec.options = {
        vesper::adapterOption("the display adapter: vga (default), ega, cga or hercules",
                              options.adapter),
        vesper::flagOption("--headless", "no window: keys come from a script, screens go to files",
                           [&options] { options.headless = true; }),
        headlessOnly(text("--keys", "SCRIPT",
                          "the key script, e.g. '{Right}{Down}{Enter}{shot menu}'",
                          [&options](const std::string& v) -> std::optional<std::string> {
                              options.keys = v;
                              return std::nullopt;
                          })),
        headlessOnly(text("--keys-file", "FILE",
                          "the key script read from a file (- for standard input)",
                          [&options](const std::string& v) -> std::optional<std::string> {
                              options.keysFile = v;
                              return std::nullopt;
                          })),
        headlessOnly(text("--shots", "DIR",
                          "where {shot NAME} writes NAME.txt/NAME.png, and final.* at the end",
                          [&options](const std::string& v) -> std::optional<std::string> {
                              if (v.empty()) return "--shots needs a folder";
                              options.shotsDir = v;
                              return std::nullopt;
                          })),
        headlessOnly(vesper::flagOption(
            "--mouse", "a two-button mouse is present (headless has none otherwise)",
            [&options] { options.mouse = true; })),
        headlessOnly(vesper::wholeOption(
            "--timeout", "S",
            "end the run when nothing happens for S seconds (default 60, 0 never)", 0, 86400,
            [&options](long s) { options.timeoutSeconds = static_cast<int>(s); }, "whole seconds")),
        headlessOnly(vesper::flagOption(
            "--real-clock", "use the real clock (headless delays take no time otherwise)",
            [&options] { options.realClock = true; })),
        {"--native", "[WxH]",
         "offer the Window mode in the Mode menu: 256 colours at the window's own pixel\n"
         "size; WxH is the size a headless run takes (and the size a window opens at)",
         [&options](const std::vector<std::string>& v) -> std::optional<std::string> {
             options.native = true;
             if (v.empty()) return std::nullopt;
             const auto x = v[0].find('x');
             std::optional<long> w, h;
             if (x != std::string::npos) {
                 w = vesper::parseWhole(v[0].substr(0, x), 320, vesper::Video::kMaxSurfaceSide);
                 h = vesper::parseWhole(v[0].substr(x + 1), 200, vesper::Video::kMaxSurfaceSide);
             }
             if (!w || !h)
                 return "--native needs WIDTHxHEIGHT from 320x200 to 16384x16384, not '" + v[0] +
                        "'";
             options.nativeWidth = static_cast<int>(*w);
             options.nativeHeight = static_cast<int>(*h);
             return std::nullopt;
         }},
        vesper::threadsOption("evaluate pixels on at most N threads (default: one per core)",
                              options.threads),
    };
    spec.epilogue =
        "Key scripts: characters type themselves (blanks and line ends are ignored); {Enter}\n"
        "{Esc} {Bksp} {Tab} {Space} {Up} {Down} {Left} {Right} {PgUp} {PgDn} {Home} {End}\n"
        "{Ins} {Del} {F1}..{F10}; {code N}; {{ and }} for braces; {after N} types the next key\n"
        "while the program works, after N polls that find no key; {shot NAME} writes the screen\n"
        "when the program next waits for a key (and NAME.title, the window title). {Shift+Up},\n"
        "{Ctrl+Left} ... type a key with Shift or Ctrl held. With --mouse: {move X Y},\n"
        "{click X Y}, {rclick X Y} (right button), {drag X1 Y1 X2 Y2} (left button) and\n"
        "{wheel N X Y} (N notches, negative towards you), in pixels of the graphics mode or\n"
        "text cells (from 1) of a text screen, delivered like keys.\n"
        "\n"
        "Exit codes of a headless run: 0 the program ended, 4 the script ran out while the\n"
        "program waited for a key, 3 no progress within the timeout (or the program waited\n"
        "that long, polling, for a key typed only at a read), 1 a shot could not be written,\n"
        "2 bad arguments.\n";
    return spec;
}

// Fills `options` from the arguments; answers the exit code when the run ends here
// (the help, or a wrong argument, whose message it prints).
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    const vesper::CommandSpec spec = explorerCommand(options);
    const vesper::ParsedArguments parsed = vesper::parseArguments(spec, argc, argv);
    switch (parsed.outcome) {
        case vesper::ParsedArguments::Outcome::Error:
            return vesper::usageError(spec, parsed.error);
        case vesper::ParsedArguments::Outcome::Help:
            if (argc > 2) return vesper::usageError(spec, "--help takes no other arguments");
            std::fputs(vesper::helpText(spec).c_str(), stdout);
            return 0;
        case vesper::ParsedArguments::Outcome::Run:
            break;
    }
    if (!parsed.positional.empty())
        return vesper::usageError(spec, "unexpected argument '" + parsed.positional[0] + "'");
    if (options.keys && options.keysFile)
        return vesper::usageError(spec, "--keys and --keys-file cannot both be given");
    if (!options.headless && !options.headlessOnly.empty())
        return vesper::usageError(spec, options.headlessOnly + " needs --headless");
    if (options.headless && options.native && options.nativeWidth == 0)
        return vesper::usageError(spec, "--native needs a size WxH with --headless (e.g. 800x600)");
    return std::nullopt;
}

// Read through C streams: the C++ standard streams would be set up (with their locale)
// at every start of the program, a good part of a batch command's time, for this alone.
std::optional<std::string> readScriptFile(const std::string& path) {
    constexpr std::size_t kLimit = 16 << 20;  // far beyond any script; guards a wrong file
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "vesperlyn: cannot read the key script %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return std::nullopt;
    }
    struct Closer {
        std::FILE* file;
        ~Closer() {
            if (file != stdin) std::fclose(file);
        }
    } closer{file};
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
        if (text.size() > kLimit) {
            std::fprintf(stderr, "vesperlyn: the key script %s is too large\n", path.c_str());
            return std::nullopt;
        }
    }
    if (std::ferror(file)) {
        std::fprintf(stderr, "vesperlyn: cannot read the key script %s\n", path.c_str());
        return std::nullopt;
    }
    return text;
}

// Runs the program on `video` and `host` until it ends, by itself or by the backend.
int runSession(vesper::Video& video, vesper::Host& host, int threads) {
    vesper::Pc pc{video, host, vesper::FileSystem{}};
    vesper::Session session(pc);
    session.engine.setThreads(threads);
    try {
        return vesper::runProgram(session);
    } catch (const vesper::SessionEnd& end) {
        return end.exitCode;
    }
}

// The shot, if any, that would be written over the key script read from `scriptPath`:
// the script's own shots and the final one, each as NAME.txt and NAME.png.
std::optional<std::string> shotOverScript(const std::string& script, const std::string& scriptPath,
                                          const std::string& shotsDir) {
    std::vector<std::string> names = {"final"};
    std::string error;
    if (auto items = vesper::parseKeyScript(script, &error)) {
        for (const vesper::ScriptItem& item : *items)
            if (item.kind == vesper::ScriptItem::Kind::Shot) names.push_back(item.shotName);
    }
    for (const std::string& name : names) {
        for (const char* extension : {".txt", ".png"}) {
            const std::string shot =
                (std::filesystem::path(shotsDir) / (name + extension)).string();
            if (vesper::sameFile(shot, scriptPath)) return name + extension;
        }
    }
    return std::nullopt;
}

int runHeadless(const Options& options) {
    vesper::HeadlessOptions headless;
    if (options.keysFile) {
        auto text = readScriptFile(*options.keysFile);
        if (!text) return 2;
        if (*options.keysFile != "-" && !options.shotsDir.empty()) {
            if (auto shot = shotOverScript(*text, *options.keysFile, options.shotsDir)) {
                std::fprintf(stderr, "vesperlyn: the shot %s would overwrite the key script %s\n",
                             shot->c_str(), options.keysFile->c_str());
                return 2;
            }
        }
        headless.keys = std::move(*text);
    } else if (options.keys) {
        headless.keys = *options.keys;
    }
    headless.shotsDir = options.shotsDir;
    headless.timeoutSeconds = options.timeoutSeconds;
    headless.mouse = options.mouse;
    headless.realClock = options.realClock;

    vesper::Video video(options.adapter);
    if (options.native) video.setWindowSize(options.nativeWidth, options.nativeHeight);
    std::string error;
    auto host = vesper::HeadlessHost::create(video, headless, &error);
    if (!host) {
        std::fprintf(stderr, "vesperlyn: %s\n", error.c_str());
        return 2;
    }
    int code = runSession(video, *host, options.threads);
    host->finish(code);
    if (host->shotFailed() && code != 3) code = 1;
    return code;
}

int runWindow(const Options& options) {
    constexpr const char* kOtherWays =
        "run it headless (vesperlyn --headless --keys SCRIPT --shots DIR) or use a batch "
        "command (vesperlyn render, convert, eval; see vesperlyn --help)";
    if (!vesper::displayAvailable()) {
        std::fprintf(stderr,
                     "vesperlyn: no display to open a window on (no X11 or Wayland session); %s\n",
                     kOtherWays);
        return 2;
    }
    vesper::Video video(options.adapter);
    std::string error;
    auto host = vesper::openWindow(video, &error,
                                   {options.native, options.nativeWidth, options.nativeHeight});
    if (!host) {
        std::fprintf(stderr, "vesperlyn: %s; %s\n", error.c_str(), kOtherWays);
        return 2;
    }
    return runSession(video, *host, options.threads);
}

// Dispatches to the batch command or the explorer the arguments ask for.
int runCommandLine(int argc, char** argv, vesper::Leftovers& leftovers) {
    if (argc > 1) {
        const std::string first = argv[1];
        if (first == "eval") return vesper::runEvalCommand(argc - 1, argv + 1);
        if (first == "render")
            return vesper::runRenderCommandLeaving(argc - 1, argv + 1, leftovers);
        if (first == "convert") return vesper::runConvertCommand(argc - 1, argv + 1);
        if (first == "movie") return vesper::runMovieCommand(argc - 1, argv + 1);
        if (first == "assemble") return vesper::runAssembleCommand(argc - 1, argv + 1);
        if (first == "--version") {
            if (argc > 2) {
                std::fprintf(
                    stderr,
                    "vesperlyn: --version takes no other arguments (see vesperlyn --help)\n");
                return 2;
            }
            std::printf("vesperlyn %s\n", VESPERLYN_VERSION);
            return 0;
        }
    }
    Options options;
    if (const auto code = parseOptions(argc, argv, options)) return *code;
    try {
        return options.headless ? runHeadless(options) : runWindow(options);
    } catch (const std::bad_alloc&) {
        // A key script too large for the memory there is, for one.
        std::fprintf(stderr, "vesperlyn: not enough memory\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesperlyn: stopped by an internal error: %s\n", e.what());
        return 1;
    }
}

// Output lost to a full disk or a closed standard output is a failure of whichever
// command wrote it, not a success; the command's own failure code is kept.
int checkStandardOutput(int code) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int reason = flushed ? 0 : errno;
    if (flushed && !std::ferror(stdout)) return code;
    std::fprintf(stderr, "vesperlyn: write error on standard output%s%s\n", reason ? ": " : "",
                 reason ? std::strerror(reason) : "");
    return code == 0 ? 1 : code;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && !defined(__SANITIZE_ADDRESS__)
    // A picture's buffers, a few hundred kilobytes to some megabytes each, come and go on
    // every core while it is rendered and written. Mapped afresh each time, every one
    // would cost its page faults again and, unmapped, stop every thread to flush their
    // address caches; kept in the heap they are reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    // A write beyond the file-size limit must fail with an error the program reports,
    // not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    vesper::Leftovers leftovers;
    const int code = checkStandardOutput(runCommandLine(argc, argv, leftovers));
#if !defined(__SANITIZE_ADDRESS__)
    // What a command left is taken down by the end of the process: its files are
    // written and closed, and standard output is flushed. (A sanitizer build tears it
    // down, so that its leak check sees everything.)
    if (!leftovers.kept.empty()) {
        std::fflush(stderr);
        std::_Exit(code);
    }
#endif
    return code;
}

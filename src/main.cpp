// Command line: runs the program in a window or headless on the virtual display, or runs
// one of the batch commands (eval, render, convert).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "platform/headless/headless.h"
#include "platform/headless/keyscript.h"
#include "platform/pc.h"
#include "platform/sdl/sdlhost.h"
#include "platform/video.h"
#include "ui/program.h"
#include "ui/session.h"

namespace {

using vesper::Adapter;

constexpr const char* kHelp =
    "Usage:\n"
    "  vesperlyn [--adapter A]              the explorer in a window\n"
    "  vesperlyn --headless [options]       the explorer on a virtual display, driven by a key "
    "script\n"
    "  vesperlyn render FILE.FRC [options]  render a parameter file to an X-Paint file or PNG\n"
    "  vesperlyn convert IN.XPT OUT.png     write an X-Paint picture as PNG\n"
    "  vesperlyn eval [options] X Y ...     colour and iterations of single pixels\n"
    "  vesperlyn --help | --version\n"
    "\n"
    "Options of the explorer:\n"
    "  --adapter A       the display adapter: vga (default), ega, cga or hercules\n"
    "  --headless        no window: keys come from a script, screens go to files\n"
    "  --keys SCRIPT     the key script, e.g. '{Right}{Down}{Enter}{shot menu}'\n"
    "  --keys-file FILE  the key script read from a file (- for standard input)\n"
    "  --shots DIR       where {shot NAME} writes NAME.txt/NAME.png, and final.* at the end\n"
    "  --mouse           a two-button mouse is present (headless has none otherwise)\n"
    "  --timeout S       end the run when nothing happens for S seconds (default 60, 0 never)\n"
    "  --real-clock      use the real clock (headless delays take no time otherwise)\n"
    "  --threads N       evaluate pixels on at most N threads (default: one per core)\n"
    "\n"
    "Key scripts: characters type themselves (blanks and line ends are ignored); {Enter}\n"
    "{Esc} {Bksp} {Tab} {Space} {Up} {Down} {Left} {Right} {PgUp} {PgDn} {Home} {End}\n"
    "{Ins} {Del} {F1}..{F10}; {code N}; {{ and }} for braces; {after N} types the next key\n"
    "while the program works, after N polls that find no key; {shot NAME} writes the screen\n"
    "when the program next waits for a key.\n"
    "\n"
    "Exit codes of a headless run: 0 the program ended, 4 the script ran out while the\n"
    "program waited for a key, 3 no progress within the timeout (or the program waited\n"
    "that long, polling, for a key typed only at a read), 1 a shot could not be written,\n"
    "2 bad arguments.\n";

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
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "vesperlyn: %s (see vesperlyn --help)\n", message.c_str());
    return 2;
}

std::optional<Adapter> parseAdapter(const std::string& name) {
    if (name == "vga") return Adapter::Vga;
    if (name == "ega") return Adapter::Ega;
    if (name == "cga") return Adapter::Cga;
    if (name == "hercules") return Adapter::Hercules;
    return std::nullopt;
}

// Fills `options`; on a bad argument prints the message and returns false.
bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < argc) return std::string(argv[++i]);
            usageError(arg + " needs a value");
            return std::nullopt;
        };
        auto noValue = [&]() {
            if (inlineValue) {
                usageError(arg + " takes no value");
                return false;
            }
            return true;
        };
        auto headlessOnly = [&]() {
            if (options.headlessOnly.empty()) options.headlessOnly = arg;
        };

        if (arg == "--headless") {
            if (!noValue()) return false;
            options.headless = true;
        } else if (arg == "--adapter") {
            const auto v = value();
            if (!v) return false;
            const auto adapter = parseAdapter(*v);
            if (!adapter) {
                usageError("--adapter must be vga, ega, cga or hercules, not '" + *v + "'");
                return false;
            }
            options.adapter = *adapter;
        } else if (arg == "--keys") {
            headlessOnly();
            options.keys = value();
            if (!options.keys) return false;
        } else if (arg == "--keys-file") {
            headlessOnly();
            options.keysFile = value();
            if (!options.keysFile) return false;
        } else if (arg == "--shots") {
            headlessOnly();
            const auto v = value();
            if (!v) return false;
            if (v->empty()) {
                usageError("--shots needs a folder");
                return false;
            }
            options.shotsDir = *v;
        } else if (arg == "--mouse") {
            headlessOnly();
            if (!noValue()) return false;
            options.mouse = true;
        } else if (arg == "--real-clock") {
            headlessOnly();
            if (!noValue()) return false;
            options.realClock = true;
        } else if (arg == "--timeout") {
            headlessOnly();
            const auto v = value();
            if (!v) return false;
            char* end = nullptr;
            errno = 0;
            const long seconds = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || errno != 0 || seconds < 0 || seconds > 86400) {
                usageError("--timeout needs whole seconds from 0 to 86400, not '" + *v + "'");
                return false;
            }
            options.timeoutSeconds = static_cast<int>(seconds);
        } else if (arg == "--threads") {
            const auto v = value();
            if (!v) return false;
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || errno != 0 || n < 1 || n > 4096) {
                usageError("--threads needs a number from 1 to 4096, not '" + *v + "'");
                return false;
            }
            options.threads = static_cast<int>(n);
        } else if (arg.rfind("-", 0) == 0) {
            usageError("unknown option '" + arg + "'");
            return false;
        } else {
            usageError("unexpected argument '" + arg + "'");
            return false;
        }
    }
    if (options.keys && options.keysFile) {
        usageError("--keys and --keys-file cannot both be given");
        return false;
    }
    if (!options.headless && !options.headlessOnly.empty()) {
        usageError(options.headlessOnly + " needs --headless");
        return false;
    }
    return true;
}

std::optional<std::string> readScriptFile(const std::string& path) {
    constexpr std::size_t kLimit = 16 << 20;  // far beyond any script; guards a wrong file
    std::ifstream file;
    if (path != "-") file.open(path, std::ios::binary);
    std::istream& in = path == "-" ? std::cin : file;
    if (!in) {
        std::fprintf(stderr, "vesperlyn: cannot read the key script %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kLimit) {
            std::fprintf(stderr, "vesperlyn: the key script %s is too large\n", path.c_str());
            return std::nullopt;
        }
    }
    if (in.bad()) {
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
            const std::string shot = (std::filesystem::path(shotsDir) / (name + extension)).string();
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
    auto host = vesper::createSdlHost(video, &error);
    if (!host) {
        std::fprintf(stderr, "vesperlyn: %s; %s\n", error.c_str(), kOtherWays);
        return 2;
    }
    return runSession(video, *host, options.threads);
}

// Dispatches to the batch command or the explorer the arguments ask for.
int runCommandLine(int argc, char** argv) {
    if (argc > 1) {
        const std::string first = argv[1];
        if (first == "eval") return vesper::runEvalCommand(argc - 1, argv + 1);
        if (first == "render") return vesper::runRenderCommand(argc - 1, argv + 1);
        if (first == "convert") return vesper::runConvertCommand(argc - 1, argv + 1);
        if (first == "--version") {
            if (argc > 2) return usageError("--version takes no other arguments");
            std::printf("vesperlyn %s\n", VESPERLYN_VERSION);
            return 0;
        }
        if (first == "--help" || first == "-h") {
            if (argc > 2) return usageError(first + " takes no other arguments");
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;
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
    // A write beyond the file-size limit must fail with an error the program reports,
    // not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return checkStandardOutput(runCommandLine(argc, argv));
}

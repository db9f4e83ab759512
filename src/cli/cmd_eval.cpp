// vesperlyn eval: prints, for each pixel given, its column, row, colour and final
// iteration count under the start-up settings and the options, so that people and
// tests can ask the engine about single pixels without a screen.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "engine/engine.h"
#include "engine/settings.h"

namespace vesper {

namespace {

const char kUsage[] =
    "Usage: vesperlyn eval [options] X Y [X Y ...]\n"
    "Prints \"column row colour count\" for each pixel (X = column, Y = row).\n"
    "Without options: the start-up settings on a 640x480 screen with 16 colours.\n"
    "\n"
    "Options:\n"
    "  --type N            fractal type 1..9; its defaults are applied first\n"
    "  --p1 X, --p2 Y      first and second parameter\n"
    "  --window L R T B    view window: left, right, top, bottom\n"
    "  --iter N            maximum iterations\n"
    "  --outside M         outside method 1..6\n"
    "  --inside M          inside method 1..7\n"
    "  --outside-fill C    colour of outside method 6\n"
    "  --inside-fill C     colour of inside method 5\n"
    "  --decomp D          outside decomposition on, with D sectors (1..255)\n"
    "  --inside-decomp D   sectors of inside method 1 (1..255)\n"
    "  --biomorph          biomorph marking on\n"
    "  --colours N         colours of the mode, 2..256\n"
    "  --method K          pass method 1, T, G or B\n"
    "  --size W H          screen size in pixels, 2..16384 each\n"
    "  --help              this text\n";

struct EvalError {
    std::string message;
};

std::optional<double> parseReal(const char* text) {
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0') return std::nullopt;
    return value;  // out-of-range reals come back as infinities, which the engine takes
}

std::optional<long> parseInteger(const char* text, long low, long high) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < low || value > high)
        return std::nullopt;
    return value;
}

struct EvalRequest {
    FractalSettings settings;
    int32_t width = 640;
    int32_t height = 480;
    int numColors = 16;
    char methodKey = '1';
    std::vector<PixelPos> pixels;
};

// Reads the arguments into a request; the result is empty and `error` set on a bad one.
std::optional<EvalRequest> parseArguments(int argc, char** argv, EvalError& error) {
    EvalRequest req;
    // The type's defaults come first, wherever --type stands, so that the other options
    // override them.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--type") == 0) {
            std::optional<long> type = parseInteger(argv[i + 1], INT16_MIN, INT16_MAX);
            if (!type) {
                error.message =
                    std::string("--type needs a whole number, not '") + argv[i + 1] + "'";
                return std::nullopt;
            }
            req.settings.fractalType = static_cast<int16_t>(*type);
            applyTypeDefaults(req.settings);
        }
    }

    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        auto values = [&](int count) -> char** {
            if (i + count >= argc) {
                error.message =
                    opt + " needs " + std::to_string(count) + (count == 1 ? " value" : " values");
                return nullptr;
            }
            char** first = argv + i + 1;
            i += count;
            return first;
        };
        auto real = [&](const char* text, double& into) {
            std::optional<double> v = parseReal(text);
            if (!v)
                error.message = opt + " needs a number, not '" + text + "'";
            else
                into = *v;
            return v.has_value();
        };
        auto integer = [&](const char* text, long low, long high, long& into) {
            std::optional<long> v = parseInteger(text, low, high);
            if (!v) {
                error.message = opt + " needs a whole number from " + std::to_string(low) + " to " +
                                std::to_string(high) + ", not '" + text + "'";
            } else {
                into = *v;
            }
            return v.has_value();
        };
        auto setting16 = [&](int16_t& into) {
            char** v = values(1);
            long value = 0;
            if (!v || !integer(v[0], INT16_MIN, INT16_MAX, value)) return false;
            into = static_cast<int16_t>(value);
            return true;
        };

        bool ok = true;
        if (opt == "--type") {
            ok = values(1) != nullptr;  // applied above
        } else if (opt == "--p1" || opt == "--p2") {
            char** v = values(1);
            ok = v && real(v[0], opt == "--p1" ? req.settings.param1 : req.settings.param2);
        } else if (opt == "--window") {
            char** v = values(4);
            FractalSettings& s = req.settings;
            ok = v && real(v[0], s.viewLeft) && real(v[1], s.viewRight) && real(v[2], s.viewTop) &&
                 real(v[3], s.viewBottom);
        } else if (opt == "--iter") {
            ok = setting16(req.settings.maxIterations);
        } else if (opt == "--outside") {
            ok = setting16(req.settings.outsideMethod);
        } else if (opt == "--inside") {
            ok = setting16(req.settings.insideMethod);
        } else if (opt == "--outside-fill") {
            ok = setting16(req.settings.outsideFillColor);
        } else if (opt == "--inside-fill") {
            ok = setting16(req.settings.insideFillColor);
        } else if (opt == "--decomp" || opt == "--inside-decomp") {
            char** v = values(1);
            long d = 0;
            ok = v && integer(v[0], 1, 255, d);
            if (ok && opt == "--decomp") {
                req.settings.outsideDecomposition = true;
                req.settings.outsideDecompDivision = static_cast<int16_t>(d);
            } else if (ok) {
                req.settings.insideDecompDivision = static_cast<int16_t>(d);
            }
        } else if (opt == "--biomorph") {
            req.settings.biomorph = true;
        } else if (opt == "--colours") {
            char** v = values(1);
            long n = 0;
            ok = v && integer(v[0], 2, 256, n);
            req.numColors = static_cast<int>(n);
        } else if (opt == "--method") {
            char** v = values(1);
            ok = v != nullptr;
            if (ok) {
                const std::string k = v[0];
                if (k == "1" || k == "T" || k == "G" || k == "B" || k == "t" || k == "g" ||
                    k == "b") {
                    req.methodKey = static_cast<char>(k[0] == '1' ? '1' : k[0] & ~0x20);
                } else {
                    error.message = "--method needs 1, T, G or B, not '" + k + "'";
                    ok = false;
                }
            }
        } else if (opt == "--size") {
            char** v = values(2);
            long w = 0, h = 0;
            ok = v && integer(v[0], 2, 16384, w) && integer(v[1], 2, 16384, h);
            req.width = static_cast<int32_t>(w);
            req.height = static_cast<int32_t>(h);
        } else if (opt.size() > 1 && opt[0] == '-' &&
                   !parseInteger(opt.c_str(), INT16_MIN, INT16_MAX)) {
            error.message = "unknown option '" + opt + "'";
            ok = false;
        } else {
            positional.push_back(argv[i]);
        }
        if (!ok) return std::nullopt;
    }

    if (positional.empty()) {
        error.message = "no pixels given: expected X Y pairs";
        return std::nullopt;
    }
    if (positional.size() % 2 != 0) {
        error.message = std::string("pixel '") + positional.back() + "' has no row";
        return std::nullopt;
    }
    // Any row up to the one below the screen may be asked for: the guessing pass reads it.
    for (std::size_t i = 0; i < positional.size(); i += 2) {
        std::optional<long> x = parseInteger(positional[i], 0, req.width - 1);
        std::optional<long> y = parseInteger(positional[i + 1], 0, req.height);
        if (!x || !y) {
            error.message = std::string("pixel ") + positional[i] + " " + positional[i + 1] +
                            " is not on the screen (columns 0.." + std::to_string(req.width - 1) +
                            ", rows 0.." + std::to_string(req.height) + ")";
            return std::nullopt;
        }
        req.pixels.push_back({static_cast<int16_t>(*x), static_cast<int16_t>(*y)});
    }
    return req;
}

int evalCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    EvalError error;
    std::optional<EvalRequest> req = parseArguments(argc, argv, error);
    if (!req) {
        std::fprintf(stderr, "vesperlyn eval: %s (see vesperlyn eval --help)\n",
                     error.message.c_str());
        return 2;
    }
    Engine engine;
    engine.prepareRender(req->settings, req->width - 1, req->height - 1, req->numColors,
                         req->methodKey);
    for (PixelPos p : req->pixels) {
        PixelResult r = engine.evaluatePixelDetailed(p.x, p.y);
        std::printf("%d %d %d %d\n", p.x, p.y, r.colour, r.count);
    }
    return 0;
}

}  // namespace

int runEvalCommand(int argc, char** argv) {
    return withMemoryGuard("eval", [&] { return evalCommand(argc, argv); });
}

}  // namespace vesper

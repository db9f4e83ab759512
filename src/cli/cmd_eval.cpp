// vesperlyn eval: prints, for each pixel given, its column, row, colour and final
// iteration count under the start-up settings and the options, so that people and
// tests can ask the engine about single pixels without a screen.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "engine/deepwindow.h"
#include "engine/engine.h"
#include "engine/settings.h"

namespace vesper {

namespace {

// Filled in two stages: the options for size, colours and pass method write here while the
// arguments are parsed, whereas `settings` changes only afterwards, when evalCommand applies the
// types and then the recorded edits. The initial values are what a run without options uses, so
// they must agree with the 640x480 screen and 16 colours promised in the synopsis.
struct EvalRequest {
    FractalSettings settings;
    int32_t width = 640;
    int32_t height = 480;
    int numColors = 16;
    char methodKey = '1';
    std::vector<PixelPos> pixels;
    DeepWindowRequest deep;
};

// The options, as they are taken: each records its change of the settings in `edits`,
// and the types given in `types`, so that the type's defaults can come first wherever
// --type stands and the other options override them.
struct EvalOptions {
    // A reference, not a copy: what the option callbacks store through it is what evalCommand
    // reads after parsing.
    EvalRequest& req;
    std::vector<int16_t> types;
    std::vector<std::function<void(FractalSettings&)>> edits;
};

// Builds the option table. Its callbacks keep a reference to `o`, so `o` must outlive the returned
// spec and stay where it is. Options that change the settings only append to `o.edits`; those
// stored straight into `o.req` need no such delay, because applying a type's defaults is given the
// settings alone.
CommandSpec evalSpec(EvalOptions& o) {
    using Values = std::vector<std::string>;
    using Refusal = std::optional<std::string>;
    // A real-valued option of `count` values, each stored into the field `field` picks.
    auto reals = [&o](std::string name, std::string valueNames, std::string help,
                      std::function<double&(FractalSettings&, std::size_t)> field) {
        // `name` is copied here, not moved like the other two strings, because the callback built
        // in the same initialiser captures it for its error message.
        return OptionSpec{name, std::move(valueNames), std::move(help),
                          [&o, name, field](const Values& v) -> Refusal {
                              // All values are parsed before an edit is recorded, so a bad one
                              // among them leaves no half-applied option behind.
                              std::vector<double> numbers;
                              for (const std::string& text : v) {
                                  const std::optional<double> x = parseReal(text);
                                  if (!x) return name + " needs a number, not '" + text + "'";
                                  numbers.push_back(*x);
                              }
                              // The numbers are captured by value because the edit runs after
                              // parsing, when this vector is gone.
                              o.edits.push_back([numbers, field](FractalSettings& s) {
                                  for (std::size_t i = 0; i < numbers.size(); ++i)
                                      field(s, i) = numbers[i];
                              });
                              return std::nullopt;
                          }};
    };
    auto setting16 = [&o](std::string name, std::string valueName, std::string help,
                          int16_t FractalSettings::*field) {
        // The bounds are those of int16_t, the type of the field, so the cast in the edit cannot
        // change a number within them. They are wider than the method ranges named in the help
        // texts.
        return wholeOption(std::move(name), std::move(valueName), std::move(help), INT16_MIN,
                           INT16_MAX, [&o, field](long n) {
                               o.edits.push_back([n, field](FractalSettings& s) {
                                   s.*field = static_cast<int16_t>(n);
                               });
                           });
    };
    CommandSpec spec;
    spec.command = "eval";
    spec.synopsis =
        "Usage: vesperlyn eval [options] X Y [X Y ...]\n"
        "Prints \"column row colour count\" for each pixel (X = column, Y = row).\n"
        "Without options: the start-up settings on a 640x480 screen with 16 colours.\n";
    spec.optionsTitle = "Options:";
    spec.options = {
        wholeOption("--type", "N", "fractal type 1..9; its defaults are applied first", INT16_MIN,
                    INT16_MAX, [&o](long n) { o.types.push_back(static_cast<int16_t>(n)); }),
        reals("--p1", "X", "first parameter",
              [](FractalSettings& s, std::size_t) -> double& { return s.param1; }),
        reals("--p2", "Y", "second parameter",
              [](FractalSettings& s, std::size_t) -> double& { return s.param2; }),
        reals("--window", "L R T B", "view window: left, right, top, bottom",
              [](FractalSettings& s, std::size_t i) -> double& {
                  // The order must match "L R T B", since `i` is the position of the value:
                  // --window -2 1 1.5 -1.5 sets viewLeft to -2, viewRight to 1, viewTop to 1.5 and
                  // viewBottom to -1.5.
                  double* sides[] = {&s.viewLeft, &s.viewRight, &s.viewTop, &s.viewBottom};
                  return *sides[i];
              }),
        setting16("--outside", "M", "outside method 1..6", &FractalSettings::outsideMethod),
        setting16("--inside", "M", "inside method 1..7", &FractalSettings::insideMethod),
        setting16("--outside-fill", "C", "colour of outside method 6",
                  &FractalSettings::outsideFillColor),
        setting16("--inside-fill", "C", "colour of inside method 5",
                  &FractalSettings::insideFillColor),
        wholeOption("--decomp", "D", "outside decomposition on, with D sectors (1..255)", 1, 255,
                    [&o](long d) {
                        // Two fields change together: the division count and the switch that turns
                        // outside decomposition on. --inside-decomp below sets a count alone.
                        o.edits.push_back([d](FractalSettings& s) {
                            s.outsideDecomposition = true;
                            s.outsideDecompDivision = static_cast<int16_t>(d);
                        });
                    }),
        wholeOption("--inside-decomp", "D", "sectors of inside method 1 (1..255)", 1, 255,
                    [&o](long d) {
                        o.edits.push_back([d](FractalSettings& s) {
                            s.insideDecompDivision = static_cast<int16_t>(d);
                        });
                    }),
        flagOption("--biomorph", "biomorph marking on",
                   [&o] { o.edits.push_back([](FractalSettings& s) { s.biomorph = true; }); }),
        wholeOption("--colours", "N", "colours of the mode, 2..256", 2, 256,
                    [&o](long n) { o.req.numColors = static_cast<int>(n); }),
        methodOption("pass method 1, T, G or B", [&o](char k) { o.req.methodKey = k; }),
        {"--size", "W H", "screen size in pixels, 2..16384 each",
         [&o](const Values& v) -> Refusal {
             // Both numbers are checked before either is stored, so a refused pair such as 800 1
             // leaves the width as it was.
             const std::optional<long> w = parseWhole(v[0], 2, 16384),
                                       h = parseWhole(v[1], 2, 16384);
             if (!w || !h)
                 return "--size needs two whole numbers from 2 to 16384, not '" + v[0] + " " +
                        v[1] + "'";
             o.req.width = static_cast<int32_t>(*w);
             o.req.height = static_cast<int32_t>(*h);
             return std::nullopt;
         }},
    };
    // The iteration limit keeps taking any 16-bit value here, as it always has.
    for (OptionSpec& option : deepWindowOptions(o.req.deep, INT16_MIN))
        spec.options.push_back(std::move(option));
    return spec;
}

int evalCommand(int argc, char** argv) {
    EvalRequest req;
    // Declared before `spec`, whose callbacks refer to it, and so destroyed after it.
    EvalOptions options{req, {}, {}};
    const CommandSpec spec = evalSpec(options);
    const ParsedArguments parsed = parseArguments(spec, argc, argv);
    if (auto code = endOfParsing(spec, parsed)) return *code;
    // Types come before edits whatever their order on the command line: with --p1 0.5 --type 3,
    // the defaults of type 3 are applied first and param1 then becomes 0.5. If several types were
    // recorded, each is applied over what the one before left.
    for (int16_t type : options.types) {
        req.settings.fractalType = type;
        applyTypeDefaults(req.settings);
    }
    for (const auto& edit : options.edits) edit(req.settings);
    // Must follow the edits, so that the view starts from the window they leave.
    DeepView view = deepViewOfWindow(req.settings.viewLeft, req.settings.viewRight,
                                     req.settings.viewTop, req.settings.viewBottom);
    bool deep = false;
    if (auto why =
            applyDeepWindow(req.deep, req.settings, view, deep, req.width - 1, req.height - 1))
        return usageError(spec, *why);

    const std::vector<std::string>& positional = parsed.positional;
    if (positional.empty()) return usageError(spec, "no pixels given: expected X Y pairs");
    // An odd count means the last number is a column without a row: for 1 2 3 the message names 3.
    if (positional.size() % 2 != 0)
        return usageError(spec, "pixel '" + positional.back() + "' has no row");
    // Any row up to the one below the screen may be asked for: the guessing pass reads it.
    for (std::size_t i = 0; i < positional.size(); i += 2) {
        // On the default screen columns run 0..639 but rows 0..480.
        std::optional<long> x = parseWhole(positional[i], 0, req.width - 1);
        std::optional<long> y = parseWhole(positional[i + 1], 0, req.height);
        if (!x || !y)
            return usageError(spec, "pixel " + positional[i] + " " + positional[i + 1] +
                                        " is not on the screen (columns 0.." +
                                        std::to_string(req.width - 1) + ", rows 0.." +
                                        std::to_string(req.height) + ")");
        // The casts lose nothing: --size stops at 16384, so the largest column is 16383 and the
        // largest row 16384, both within int16_t.
        req.pixels.push_back({static_cast<int16_t>(*x), static_cast<int16_t>(*y)});
    }

    Engine engine;
    // The deep path is taken only when applyDeepWindow left `deep` set and the engine finds that
    // this view needs it; otherwise the ordinary path takes its window from the settings. Both are
    // given the last column and row, 639 and 479 by default, not the size.
    if (deep && Engine::needsDeep(view, req.width - 1, req.height - 1))
        engine.prepareDeepRender(req.settings, view, req.width - 1, req.height - 1, req.numColors,
                                 req.methodKey, req.deep.method);
    else
        engine.prepareRender(req.settings, req.width - 1, req.height - 1, req.numColors,
                             req.methodKey);
    // Pixels are answered in the order given, and one given twice is printed twice. Every pair was
    // checked before this loop, so a refused pixel means no result lines at all.
    for (PixelPos p : req.pixels) {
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

/*
 * Turns a command's option table into parsed values, help text and exit codes. parseArguments
 * matches each option by its exact name and hands its words to the option's take, which checks
 * them and passes them on to the caller; endOfParsing then prints the help or the refusal, or lets
 * the command run. Several builders below make entries that hold references to the caller's
 * variables, so these must outlive the table. The window options only fill a request;
 * applyDeepWindow must follow the parsing to check it as a whole and turn it into a view and
 * settings.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/deepwindow.h"
#include "engine/engine.h"

namespace vesper {

namespace {

// The words of the option's value names. Counted by hand: a string stream would set up
// the C++ locale, a good part of a batch command's whole time, on every run.
std::size_t valueCount(const OptionSpec& option) {
    std::size_t count = 0;
    bool inWord = false;
    for (const char c : option.values) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!blank && !inWord) ++count;
        inWord = !blank;
    }
    return count;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// "-1" and "-0.5" are values (a coordinate, a parameter), not options.
bool isOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-' && !parseReal(arg); }

std::string commandName(const CommandSpec& spec) {
    return spec.command.empty() ? "vesperlyn" : "vesperlyn " + spec.command;
}

}  // namespace

// Stops at the first refusal or help request, but what earlier options have stored by then stays
// stored. A repeated option calls take again, so where take assigns a variable the last one wins.
ParsedArguments parseArguments(const CommandSpec& spec, int argc, char** argv) {
    ParsedArguments parsed;
    auto refuse = [&](std::string message) {
        parsed.outcome = ParsedArguments::Outcome::Error;
        parsed.error = std::move(message);
        return parsed;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!isOption(arg)) {
            parsed.positional.push_back(std::move(arg));
            continue;
        }
        if (isHelp(arg)) {
            parsed.outcome = ParsedArguments::Outcome::Help;
            return parsed;
        }
        std::optional<std::string> inlineValue;
        // Only an argument with two dashes is split, and at its first '=': "--width=1e-3" becomes
        // "--width" and "1e-3". The value is copied out before resize cuts it off, and the bare
        // name is then looked up in the table.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        const auto option = std::find_if(spec.options.begin(), spec.options.end(),
                                         [&](const OptionSpec& o) { return o.name == arg; });
        if (option == spec.options.end()) return refuse("unknown option '" + arg + "'");
        const std::size_t count = valueCount(*option);
        if (count == 0 && inlineValue) return refuse(arg + " takes no value");
        // A value in brackets may be left out: the next argument is its value only when
        // it is not an option itself.
        const bool optional = !option->values.empty() && option->values.front() == '[';
        std::vector<std::string> values;
        // An inline value counts as the first one, so "--center=1 2" still gives the pair. A
        // required value is taken whatever it looks like: "-h" after --center goes to take, not to
        // the help.
        if (inlineValue) values.push_back(*inlineValue);
        while (values.size() < count && i + 1 < argc && !(optional && isOption(argv[i + 1])))
            values.emplace_back(argv[++i]);
        if (values.size() < count && !optional)
            return refuse(
                arg + " needs " +
                (count == 1 ? std::string("a value") : std::to_string(count) + " values"));
        if (auto why = option->take(values)) return refuse(*why);
    }
    return parsed;
}

std::string helpText(const CommandSpec& spec) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const OptionSpec& o : spec.options)
        rows.emplace_back(o.values.empty() ? o.name : o.name + " " + o.values, o.help);
    if (spec.listHelp) rows.emplace_back("--help", "show this text");
    // The longest usage sets the column: if that is "--iter N" (8 characters), the help starts
    // after 12, two blanks on either side of the usage.
    std::size_t column = 0;
    for (const auto& row : rows) column = std::max(column, row.first.size());
    column += 4;  // two blanks before the option, at least two after

    std::string text = spec.synopsis + "\n" + spec.optionsTitle + "\n";
    for (const auto& [usage, help] : rows) {
        std::string line = "  " + usage;
        std::istringstream lines(help);
        for (std::string helpLine; std::getline(lines, helpLine);) {
            // The first pass pads the usage out to the column; the cleared line makes later passes
            // pad from nothing, so continuation lines align beneath the first. An option whose
            // help is empty gets no row.
            line.resize(column, ' ');
            text += line + helpLine + "\n";
            line.clear();
        }
    }
    if (!spec.epilogue.empty()) text += "\n" + spec.epilogue;
    return text;
}

int usageError(const CommandSpec& spec, const std::string& message) {
    const std::string name = commandName(spec);
    std::fprintf(stderr, "%s: %s (see %s --help)\n", name.c_str(), message.c_str(), name.c_str());
    return 2;
}

std::optional<int> endOfParsing(const CommandSpec& spec, const ParsedArguments& parsed) {
    switch (parsed.outcome) {
        case ParsedArguments::Outcome::Error:
            return usageError(spec, parsed.error);
        case ParsedArguments::Outcome::Help:
            std::fputs(helpText(spec).c_str(), stdout);
            return 0;
        case ParsedArguments::Outcome::Run:
            break;
    }
    return std::nullopt;
}

// The empty text is refused first, since strtol would leave end on its terminator and give a
// plausible 0. errno is cleared because strtol sets it only on failure, and ERANGE is tested
// because an overflowing number comes back clamped to a limit of long, which may lie within low to
// high.
std::optional<long> parseWhole(const std::string& text, long low, long high) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || value < low || value > high) return std::nullopt;
    return value;
}

// As in parseWhole, an empty text would otherwise pass as 0. Overflow is not an error: "-1e999" is
// read as minus infinity, so isOption still sees a number and not an option.
std::optional<double> parseReal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return value;
}

OptionSpec wholeOption(std::string name, std::string valueName, std::string help, long low,
                       long high, std::function<void(long)> set, std::string what) {
    OptionSpec option{name, std::move(valueName), std::move(help), nullptr};
    option.take = [name, low, high, set = std::move(set), what = std::move(what)](
                      const std::vector<std::string>& v) -> std::optional<std::string> {
        // v[0] relies on the parser having delivered a value, so valueName must be a single word
        // without brackets; a bracketed name would let take run with an empty list.
        const auto value = parseWhole(v[0], low, high);
        if (!value)
            return name + " needs " + what + " from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not '" + v[0] + "'";
        set(*value);
        return std::nullopt;
    };
    return option;
}

OptionSpec flagOption(std::string name, std::string help, std::function<void()> set) {
    return {std::move(name), "", std::move(help),
            [set = std::move(set)](const std::vector<std::string>&) -> std::optional<std::string> {
                set();
                return std::nullopt;
            }};
}

OptionSpec adapterOption(std::string help, Adapter& into) {
    return {"--adapter", "A", std::move(help),
            [&into](const std::vector<std::string>& v) -> std::optional<std::string> {
                const std::string name = lowered(v[0]);
                if (name == "vga")
                    into = Adapter::Vga;
                else if (name == "ega")
                    into = Adapter::Ega;
                else if (name == "cga")
                    into = Adapter::Cga;
                else if (name == "hercules")
                    into = Adapter::Hercules;
                else
                    return "--adapter must be vga, ega, cga or hercules, not '" + v[0] + "'";
                return std::nullopt;
            }};
}

OptionSpec methodOption(std::string help, std::function<void(char)> set) {
    return {
        "--method", "M", std::move(help),
        [set = std::move(set)](const std::vector<std::string>& v) -> std::optional<std::string> {
            // The whole text is compared, so "tt" is refused and not cut to its first letter. set
            // gets the upper-case form, "t" as 'T', which is what setUp in picture.cpp tests for.
            const std::string key = lowered(v[0]);
            if (key != "1" && key != "t" && key != "g" && key != "b")
                return "--method needs 1, T, G or B, not '" + v[0] + "'";
            set(static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
            return std::nullopt;
        }};
}

OptionSpec threadsOption(std::string help, int& into) {
    return wholeOption("--threads", "N", std::move(help), 1, 4096,
                       [&into](long n) { into = static_cast<int>(n); });
}

std::vector<OptionSpec> deepWindowOptions(DeepWindowRequest& into, long lowestIterations) {
    using Values = std::vector<std::string>;
    using Refusal = std::optional<std::string>;
    // Checks the text but does not convert it: the request keeps the digits as typed, since a
    // double would round a long centre and turn a width such as 1e-400 into 0.
    auto decimal = [](const std::string& name, const std::string& text) -> Refusal {
        if (auto why = checkDecimal(text)) return name + " needs a decimal number: " + *why;
        return std::nullopt;
    };
    return {
        {"--center", "RE IM", "the window's centre, decimal numbers of any length (with --width)",
         [&into, decimal](const Values& v) -> Refusal {
             // Both texts are checked before either is stored, so a refused pair leaves the
             // request as it was.
             for (const std::string& text : v)
                 if (auto why = decimal("--center", text)) return why;
             into.centreRe = v[0];
             into.centreIm = v[1];
             return std::nullopt;
         }},
        {"--width", "W", "the window's width (e.g. 1e-300); the height follows from square pixels",
         [&into, decimal](const Values& v) -> Refusal {
             if (auto why = decimal("--width", v[0])) return why;
             into.width = v[0];
             return std::nullopt;
         }},
        wholeOption("--iter", "N", "maximum iterations; past 32767 for a deep window",
                    lowestIterations, kMaxDeepIterations, [&into](long n) { into.iterations = n; }),
        {"--deep-method", "M",
         "how a window too small for doubles is rendered: perturbation (default)\n"
         "or direct (every pixel in high precision, slow: a check)",
         [&into](const Values& v) -> Refusal {
             const std::string name = lowered(v[0]);
             if (name == "perturbation")
                 into.method = DeepMethod::Perturbation;
             else if (name == "direct")
                 into.method = DeepMethod::Direct;
             else
                 return "--deep-method must be perturbation or direct, not '" + v[0] + "'";
             return std::nullopt;
         }},
    };
}

std::optional<std::string> applyDeepWindow(const DeepWindowRequest& r, FractalSettings& settings,
                                           DeepView& view, bool& deep, int32_t screenWidth,
                                           int32_t screenHeight) {
    if (r.centreRe.has_value() != r.width.has_value())
        return std::string("--center and --width go together");
    if (r.centreRe) {
        view.centreRe = *r.centreRe;
        view.centreIm = *r.centreIm;
        view.width = *r.width;
        deep = true;
    }
    if (r.iterations) {
        const long n = *r.iterations;
        // 50000 gives the view 50000 and the settings 32767, the most they can hold; 1000 gives
        // the view 0 and the settings 1000. The 0 also clears a larger limit the view brought
        // along, so the tests below see none.
        view.maxIterations = n > 32767 ? n : 0;
        settings.maxIterations = static_cast<int16_t>(std::min<long>(n, 32767));
    }
    // A window of doubles alone (a mirrored one, say) is rendered as ever, unchecked.
    if (r.centreRe || view.maxIterations > 0)
        if (auto why = checkDeepView(view)) return "the window: " + *why;
    if (r.centreRe) {
        // The edges are overwritten only for a centre given in the request, and only after the
        // view has passed its check; otherwise the settings keep their own window.
        const PlaneEdges e = nearestEdges(view, screenWidth, screenHeight);
        settings.viewLeft = e.left;
        settings.viewRight = e.right;
        settings.viewTop = e.top;
        settings.viewBottom = e.bottom;
    }
    // A limit past 16 bits lives only on the deep path.
    if (view.maxIterations > 0) {
        // Only a limit from the request is refused for a window that doubles can hold; one that
        // came with the view goes on to the deep path.
        if (r.iterations && !Engine::needsDeep(view, screenWidth, screenHeight))
            return "--iter past 32767 needs a window too small for doubles (--center, --width)";
        deep = true;
    }
    return std::nullopt;
}

}  // namespace vesper

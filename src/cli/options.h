// The command line's one parser. The program and each batch command declare their options
// in a table; the parsing and the --help text both follow from it, so every command takes
// the same spellings (--opt value and --opt=value alike) and words its refusals alike.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/deepview.h"
#include "engine/settings.h"
#include "platform/video.h"

namespace vesper {

struct OptionSpec {
    std::string name;  // e.g. "--mode"
    // The values' names as the help shows them ("N", "L R T B"); "" for a flag; one name
    // in brackets ("[WxH]") for a value that may be left out (take then gets none).
    std::string values;
    std::string help;  // what it does; each '\n' starts another line of the help
    // Takes the option's values, one for each name in `values`; answers why they are
    // refused, or nullopt when they are taken.
    std::function<std::optional<std::string>(const std::vector<std::string>&)> take;
};

struct CommandSpec {
    std::string command;       // "render"; empty for the program itself
    std::string synopsis;      // the help above the options
    std::string optionsTitle;  // their heading
    std::vector<OptionSpec> options;
    std::string epilogue;  // the help below the options, if any
    bool listHelp = true;  // whether --help is listed among them
};

struct ParsedArguments {
    enum class Outcome { Run, Help, Error };
    Outcome outcome = Outcome::Run;
    std::vector<std::string> positional;  // the arguments that are not options, in order
    std::string error;                    // why, when the outcome is Error
};

// Reads argv[1..argc-1] against the table, calling each option's `take` in the order given.
// An argument that starts with '-' is an option unless it is a number (a negative
// coordinate, say); --help or -h where an option may stand asks for the help. A value is
// taken as it is, even when it starts with '-'.
ParsedArguments parseArguments(const CommandSpec& spec, int argc, char** argv);

// The --help text: synopsis, the options in the table's order, epilogue.
std::string helpText(const CommandSpec& spec);

// Prints "vesperlyn CMD: MESSAGE (see vesperlyn CMD --help)" as one line on standard error
// and answers 2, the exit code of a wrong argument.
int usageError(const CommandSpec& spec, const std::string& message);

// The exit code when a command ends with its parsing: 0 after printing the help, 2 after
// a wrong argument's message; nullopt when the command is to run.
std::optional<int> endOfParsing(const CommandSpec& spec, const ParsedArguments& parsed);

// Readers of values: the whole text must be the value.
std::optional<long> parseWhole(const std::string& text, long low, long high);
std::optional<double> parseReal(const std::string& text);  // out of range: an infinity

// Options several commands share, worded the same everywhere. `what` names the values a
// whole-number option takes in its refusal ("a whole number", "whole seconds").
OptionSpec wholeOption(std::string name, std::string valueName, std::string help, long low,
                       long high, std::function<void(long)> set,
                       std::string what = "a whole number");
OptionSpec flagOption(std::string name, std::string help, std::function<void()> set);
OptionSpec adapterOption(std::string help, Adapter& into);  // names without regard to case
OptionSpec methodOption(std::string help, std::function<void(char)> set);  // 1, T, G, B in any case
OptionSpec threadsOption(std::string help, int& into);

// The window as a centre and a width, the iteration limit and the deep method, the same
// in every command that renders: --center RE IM, --width W, --iter N, --deep-method.
struct DeepWindowRequest {
    std::optional<std::string> centreRe, centreIm, width;
    std::optional<long> iterations;
    DeepMethod method = DeepMethod::Perturbation;
};

// The options; --iter takes lowestIterations .. 2^31-1.
std::vector<OptionSpec> deepWindowOptions(DeepWindowRequest& into, long lowestIterations);

// Puts the request into `view` (the window to render, which starts as the file's or the
// settings' own) and the settings (the nearest doubles of a given window, a limit within
// 16 bits) for a screen of largest column sw and row sh. Answers why it cannot, or
// nullopt; `deep` tells whether the view is to go to the render.
std::optional<std::string> applyDeepWindow(const DeepWindowRequest& request,
                                           FractalSettings& settings, DeepView& view, bool& deep,
                                           int32_t screenWidth, int32_t screenHeight);

}  // namespace vesper

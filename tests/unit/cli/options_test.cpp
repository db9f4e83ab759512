// The shared command-line parser: how values are found (inline, following, verbatim even
// when they start with '-'), what counts as an option, the refusals, and the help made
// from the same table.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesper {
namespace {

// A command whose options write what they take into `log`.
CommandSpec loggingCommand(std::string& log) {
    // The options keep a reference to log, so the caller's string must outlive the returned spec.
    // Each one appends its name and a trailing space, which makes the order in which options were
    // taken visible as well as their values.
    CommandSpec spec;
    spec.command = "test";
    spec.synopsis = "Usage: test\n";
    spec.optionsTitle = "Options:";
    spec.options = {
        wholeOption("--n", "N", "a number\non two lines", 1, 9,
                    [&log](long n) { log += "n" + std::to_string(n) + " "; }),
        {"--pair", "A B", "two values",
         [&log](const std::vector<std::string>& v) -> std::optional<std::string> {
             log += "pair:" + v[0] + "," + v[1] + " ";
             return std::nullopt;
         }},
        flagOption("--flag", "a flag", [&log] { log += "flag "; }),
    };
    return spec;
}

ParsedArguments parse(const CommandSpec& spec, std::vector<std::string> args) {
    // Stands in for the program's argv[0]; the expected positional arguments never include it.
    args.insert(args.begin(), "test");
    std::vector<char*> argv;
    // The pointers are gathered only after the insert, which may move the strings. They die with
    // args on return, so the parsed result must own its text.
    for (std::string& a : args) argv.push_back(a.data());
    return parseArguments(spec, static_cast<int>(argv.size()), argv.data());
}

TEST(Options, ValuesAndRefusals) {
    using Outcome = ParsedArguments::Outcome;
    // In "--pair=-1 -2 x" the inline part is the first value, the next argument fills the second,
    // and x stays positional. "--pair=a=b" splits at the first '=' only. "-5", "-0.5" and a lone
    // "-" count as positional, while "-x" is refused as an option. Help ends the parse where it
    // stands, so the "--bogus" after it raises no error, though the "--n 3" before it has already
    // been taken.
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        std::string log;    // what the options took
        std::string other;  // the positional arguments joined, or the error
    } cases[] = {
        {{"--n=3", "--n", "4"}, Outcome::Run, "n3 n4 ", ""},
        {{"--pair=-1", "-2", "x"}, Outcome::Run, "pair:-1,-2 ", "x"},
        {{"--pair", "--flag", "--n"}, Outcome::Run, "pair:--flag,--n ", ""},
        {{"--pair=a=b", "c"}, Outcome::Run, "pair:a=b,c ", ""},
        {{"-5", "--flag", "-0.5", "-"}, Outcome::Run, "flag ", "-5 -0.5 -"},
        {{"--n", "3", "--help", "--bogus"}, Outcome::Help, "n3 ", ""},
        {{"x", "-h"}, Outcome::Help, "", ""},
        {{"--bogus=1"}, Outcome::Error, "", "unknown option '--bogus'"},
        {{"-x"}, Outcome::Error, "", "unknown option '-x'"},
        {{"--N", "3"}, Outcome::Error, "", "unknown option '--N'"},
        {{"--flag=1"}, Outcome::Error, "", "--flag takes no value"},
        {{"--n"}, Outcome::Error, "", "--n needs a value"},
        {{"--pair=a"}, Outcome::Error, "", "--pair needs 2 values"},
        {{"--n", "10"}, Outcome::Error, "", "--n needs a whole number from 1 to 9, not '10'"},
        {{"--n="}, Outcome::Error, "", "--n needs a whole number from 1 to 9, not ''"},
    };
    for (const Case& c : cases) {
        // A fresh log for each case, declared before the spec whose options refer to it.
        std::string log;
        const CommandSpec spec = loggingCommand(log);
        const ParsedArguments parsed = parse(spec, c.args);
        std::string joined;
        for (const std::string& p : parsed.positional) joined += (joined.empty() ? "" : " ") + p;
        const std::string other = parsed.outcome == Outcome::Error ? parsed.error : joined;
        EXPECT_EQ(parsed.outcome, c.outcome) << c.args[0];
        EXPECT_EQ(log, c.log) << c.args[0];
        // What the positional list holds after a help request is left open: {"x", "-h"} has an
        // argument before the help option, yet its expected text is empty.
        if (c.outcome != Outcome::Help) {
            EXPECT_EQ(other, c.other) << c.args[0];
        }
    }
}

// The brackets in "[WxH]" are what make the value optional; the option's function then gets an
// empty vector.
TEST(Options, AValueInBracketsMayBeLeftOut) {
    std::string log;
    CommandSpec spec;
    spec.options = {
        {"--size", "[WxH]", "",
         [&log](const std::vector<std::string>& v) -> std::optional<std::string> {
             log += v.empty() ? "size " : "size:" + v[0] + " ";
             return std::nullopt;
         }},
        flagOption("--flag", "", [&log] { log += "flag "; }),
    };
    // In "--size --flag" the next argument is itself an option, so --size goes without a value and
    // --flag still runs.
    struct Case {
        std::vector<std::string> args;
        std::string log;
    } cases[] = {
        {{"--size", "8x6"}, "size:8x6 "},     {{"--size=8x6", "--flag"}, "size:8x6 flag "},
        {{"--size", "--flag"}, "size flag "}, {{"--flag", "--size"}, "flag size "},
        {{"--size", "-2"}, "size:-2 "},  // a number is a value, as everywhere
    };
    for (const Case& c : cases) {
        // Cleared in place, because the one spec shared by all cases holds a reference to this
        // string.
        log.clear();
        const ParsedArguments parsed = parse(spec, c.args);
        EXPECT_EQ(parsed.outcome, ParsedArguments::Outcome::Run)
            << c.args[0] << " " << parsed.error;
        EXPECT_EQ(log, c.log) << c.args[0];
        EXPECT_TRUE(parsed.positional.empty());
    }
}

TEST(Options, SharedOptionsTakeNamesInAnyCase) {
    // Vga is not among the adapters wanted below, so an option that stored nothing would be
    // noticed.
    Adapter adapter = Adapter::Vga;
    char method = 0;
    CommandSpec spec;
    spec.options = {adapterOption("", adapter),
                    methodOption("", [&method](char m) { method = m; })};
    // The first entry spells out std::pair so that the list's element type can be deduced; the
    // others convert to it.
    for (auto [name, want] :
         {std::pair{"EGA", Adapter::Ega}, {"cga", Adapter::Cga}, {"Hercules", Adapter::Hercules}}) {
        // Asserted before the comparison, since after a failed parse adapter could still hold the
        // previous round's value.
        ASSERT_EQ(parse(spec, {"--adapter", name}).outcome, ParsedArguments::Outcome::Run) << name;
        EXPECT_EQ(adapter, want) << name;
    }
    EXPECT_EQ(parse(spec, {"--adapter=mda"}).error,
              "--adapter must be vga, ega, cga or hercules, not 'mda'");
    // The lower-case letter is accepted and reaches the callback as 'G'.
    EXPECT_EQ(parse(spec, {"--method=g"}).outcome, ParsedArguments::Outcome::Run);
    EXPECT_EQ(method, 'G');
    // The whole value has to match, so a valid first letter is not enough.
    EXPECT_EQ(parse(spec, {"--method", "GG"}).error, "--method needs 1, T, G or B, not 'GG'");
}

// The longest entry, "--pair A B", sets the column: 2 spaces of indent, 10 characters and 2 more
// spaces put every description at column 14, including the second line of a description that
// contains a newline. The --help line comes from helpText itself, as the table has no such entry.
TEST(Options, HelpListsTheTableInAColumn) {
    std::string log;
    EXPECT_EQ(helpText(loggingCommand(log)),
              "Usage: test\n"
              "\n"
              "Options:\n"
              "  --n N       a number\n"
              "              on two lines\n"
              "  --pair A B  two values\n"
              "  --flag      a flag\n"
              "  --help      show this text\n");
}

}  // namespace
}  // namespace vesper

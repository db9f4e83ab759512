// Runs the program as a child process the way the robustness tests need it: in a
// folder of its own, optionally with a lowered file-size or memory limit or without root's
// privileges, with a hard time bound, and with its peak memory measured.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace robust {

struct ChildOptions {
    std::vector<std::string> args;  // args[0] is the executable
    std::string workDir;            // current directory of the child
    long fileSizeLimit = -1;        // bytes (RLIMIT_FSIZE); SIGXFSZ is then ignored
    long addressSpaceLimit = -1;    // bytes of virtual memory (RLIMIT_AS): allocations beyond fail
    bool unprivileged = false;      // when run as root, the child becomes "nobody"
    double timeLimitSeconds = 120;  // killed after this long
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child
};

struct ChildResult {
    int exitCode = -1;      // -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, if any
    bool timedOut = false;  // killed at the time limit
    double seconds = 0;     // wall-clock time
    long peakRssKb = 0;     // largest resident set of the child
    std::string out;        // standard output
    std::string err;        // standard error

    // A sanitizer's report in the child's error output.
    bool sanitizerReport() const;
    // One line that says how the child ended.
    std::string describe() const;
};

ChildResult runChild(const ChildOptions& options);

// The id a child runs under when `unprivileged` is set and the tests run as root.
inline constexpr unsigned kNobody = 65534;

// True when a user without privileges can reach `path` (every folder above it may be
// passed through) and read it.
bool reachableByOthers(const std::string& path);

// The program as nobody can run it: `exe` itself when nobody can reach it and the font
// beside it, else a copy of both in a fresh folder under /tmp (a checkout in root's home
// is closed to nobody). The copy is left for the caller to remove with its folder.
std::string runnableByNobody(const std::string& exe);

// A folder for work that nobody may share: `preferred` when nobody can reach it, else
// one under /tmp.
std::string workRootFor(const std::string& preferred);

}  // namespace robust

// vesperlyn-monkey: runs the program headless on random key scripts and checks that
// every run ends by itself (exit 0, or 4 when the script ran out while it waited for a
// key), within its time bound, without a sanitizer report. A failing run's seed, script
// and folder are kept and printed so that it can be replayed. --memory N instead runs
// one long session of N rounds (and a short one) and prints their peak memory.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "monkey.h"

namespace fs = std::filesystem;
using namespace robust;

namespace {

struct Options {
    std::string exe;
    std::string work = "monkey-work";
    uint64_t seed = 1;
    int runs = 10;
    int jobs = 1;
    int keys = 80;
    int timeout = 30;      // the program's own no-progress bound
    double limit = 180;    // the hard bound on one run, in seconds
    int memoryCycles = 0;  // > 0: the memory check instead of random runs
    long maxGrowthKb =
        -1;  // the memory check fails when the long session's peak is this much higher
    bool printScript = false;
};

int usage(const char* message) {
    std::fprintf(
        stderr,
        "vesperlyn-monkey: %s\n"
        "usage: vesperlyn-monkey --exe PROGRAM [--seed S] [--runs N] [--jobs J] [--keys K]\n"
        "                        [--work DIR] [--timeout S] [--limit S] [--print-script]\n"
        "       vesperlyn-monkey --exe PROGRAM --memory ROUNDS [--max-growth-kb K] [--work DIR]\n",
        message);
    return 2;
}

// A folder the child may write in, also when it runs as nobody.
void makeFolder(const fs::path& p) {
    fs::create_directories(p);
    if (::geteuid() == 0) {
        if (::chown(p.c_str(), kNobody, kNobody) != 0) std::perror(p.c_str());
    }
}

void giveAway(const fs::path& folder) {
    if (::geteuid() != 0) return;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (::chown(e.path().c_str(), kNobody, kNobody) != 0) std::perror(e.path().c_str());
}

// One run in its own folder; returns an empty string when it passed, else the reason.
std::string runOne(const Options& o, uint64_t seed, const std::string& script, const fs::path& dir,
                   const std::string& adapter, ChildResult* resultOut = nullptr) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    makeFolder(dir);
    makeFolder(dir / "shots");
    seedFolder(dir.string());
    { std::ofstream(dir / "keys.txt") << script; }
    giveAway(dir);
    ChildOptions c;
    c.args = {o.exe,         "--headless",
              "--keys-file", (dir / "keys.txt").string(),
              "--shots",     (dir / "shots").string(),
              "--timeout",   std::to_string(o.timeout),
              "--adapter",   adapter};
    c.workDir = dir.string();
    // Saves and the browser stay in the run's folder; as nobody the program cannot write
    // anywhere the browser's drives might lead.
    c.unprivileged = true;
    c.environment = {{"HOME", dir.string()}};
    c.timeLimitSeconds = o.limit;
    const ChildResult r = runChild(c);
    if (resultOut) *resultOut = r;
    std::string why;
    if (r.timedOut)
        why = "no end within " + std::to_string(o.limit) + " s";
    else if (r.sanitizerReport())
        why = "sanitizer report";
    else if (r.exitCode != 0 && r.exitCode != 4)
        why = r.describe();
    if (why.empty()) return {};
    {
        std::ofstream(dir / "stderr.txt") << r.err;
        std::ofstream(dir / "stdout.txt") << r.out;
    }
    return why + " (seed " + std::to_string(seed) + ")";
}

int randomRuns(const Options& o) {
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::mutex printing;
    auto worker = [&]() {
        for (;;) {
            const int i = next++;
            if (i >= o.runs) return;
            const uint64_t seed = o.seed + static_cast<uint64_t>(i);
            const std::string script = monkeyScript(seed, o.keys);
            const fs::path dir = fs::path(o.work) / ("run-" + std::to_string(seed));
            ChildResult r;
            const std::string adapter = monkeyAdapter(seed);
            const std::string why = runOne(o, seed, script, dir, adapter, &r);
            std::lock_guard<std::mutex> lock(printing);
            if (why.empty()) {
                std::error_code ec;
                fs::remove_all(dir, ec);
                continue;
            }
            ++failures;
            std::fprintf(
                stderr,
                "monkey: FAILED seed %llu: %s\n  script and screens kept in %s\n"
                "  replay: %s --headless --adapter %s --keys-file %s/keys.txt --shots %s/shots\n"
                "  or:     vesperlyn-monkey --exe %s --seed %llu --runs 1\n%s\n",
                static_cast<unsigned long long>(seed), why.c_str(), dir.c_str(), o.exe.c_str(),
                adapter.c_str(), dir.c_str(), dir.c_str(), o.exe.c_str(),
                static_cast<unsigned long long>(seed), r.err.substr(0, 4000).c_str());
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < std::max(1, o.jobs); ++j) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    std::printf("monkey: %d runs from seed %llu, %d failed\n", o.runs,
                static_cast<unsigned long long>(o.seed), failures.load());
    return failures == 0 ? 0 : 1;
}

int memoryCheck(const Options& o) {
    long peaks[2] = {0, 0};
    const int rounds[2] = {std::max(1, o.memoryCycles / 10), o.memoryCycles};
    for (int k = 0; k < 2; ++k) {
        Options longer = o;
        longer.limit = 3600;
        longer.timeout = 120;
        ChildResult r;
        const fs::path dir = fs::path(o.work) / ("memory-" + std::to_string(rounds[k]));
        const std::string why =
            runOne(longer, 0, memoryScript(rounds[k], rounds[1] - rounds[k]), dir, "vga", &r);
        if (!why.empty() || r.exitCode != 0) {
            std::fprintf(stderr, "monkey: the memory session of %d rounds failed: %s\n%s\n",
                         rounds[k], why.empty() ? r.describe().c_str() : why.c_str(),
                         r.err.substr(0, 4000).c_str());
            return 1;
        }
        peaks[k] = r.peakRssKb;
        std::printf(
            "monkey: %d rounds (%d renders, %d saves, %d loads) in %.1f s, peak memory %ld kB\n",
            rounds[k], 3 * rounds[k], rounds[k], rounds[k], r.seconds, r.peakRssKb);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::printf("monkey: peak memory grew by %ld kB from %d to %d rounds\n", peaks[1] - peaks[0],
                rounds[0], rounds[1]);
    if (o.maxGrowthKb >= 0 && peaks[1] - peaks[0] > o.maxGrowthKb) {
        std::fprintf(stderr, "monkey: that is more than the %ld kB allowed: memory is not flat\n",
                     o.maxGrowthKb);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--print-script") {
            o.printScript = true;
            continue;
        }
        if (!(v = value())) return usage((a + " needs a value").c_str());
        if (a == "--exe")
            o.exe = v;
        else if (a == "--work")
            o.work = v;
        else if (a == "--seed")
            o.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--runs")
            o.runs = std::atoi(v);
        else if (a == "--jobs")
            o.jobs = std::atoi(v);
        else if (a == "--keys")
            o.keys = std::atoi(v);
        else if (a == "--timeout")
            o.timeout = std::atoi(v);
        else if (a == "--limit")
            o.limit = std::atof(v);
        else if (a == "--memory")
            o.memoryCycles = std::atoi(v);
        else if (a == "--max-growth-kb")
            o.maxGrowthKb = std::atol(v);
        else
            return usage(("unknown option " + a).c_str());
    }
    if (o.printScript) {
        std::printf("%s\n", monkeyScript(o.seed, o.keys).c_str());
        return 0;
    }
    if (o.exe.empty()) return usage("which program? (--exe)");
    const std::string built = fs::absolute(o.exe).string();
    o.exe = runnableByNobody(built);
    o.work = workRootFor(fs::absolute(o.work).string());
    makeFolder(o.work);
    const int status = o.memoryCycles > 0 ? memoryCheck(o) : randomRuns(o);
    std::error_code ec;
    if (o.exe != built) fs::remove_all(fs::path(o.exe).parent_path(), ec);
    return status;
}

/*
 * Forks and executes a program with its output redirected to temporary files, polls it until it
 * ends or its time is up, then turns the wait status, resource usage and captured text into one
 * result. Limits, working folder and user change are applied in the child between fork and exec,
 * so the test process keeps its own. The helpers before it choose an executable and a work folder
 * that still work once root's rights are dropped; they judge access by permission bits, and change
 * nothing when the tests do not run as root.
 */
#include "child.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace robust {

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The child's environment: ours, with sanitizers told to stop at the first report (so a
// fault ends the child and shows) unless the caller chose otherwise, and the options'.
std::vector<std::string> childEnvironment(const ChildOptions& options) {
    std::vector<std::pair<std::string, std::string>> vars = {
        {"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1"},
        {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"}};
    // A sanitizer variable already set in our own environment replaces the default above whole;
    // the two option strings are not merged.
    for (auto& [name, value] : vars)
        if (const char* set = std::getenv(name.c_str())) value = set;
    for (const auto& v : options.environment) vars.push_back(v);
    std::vector<std::string> out;
    // Inherited entries whose name is in vars are dropped here, since the loop below adds them
    // with their new value: an inherited "HOME=/root" goes when the options set HOME.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& v : vars) replaced |= v.first == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

// Looks only at the permission bits for others, so the answer is the same whoever asks, root
// included. A path that cannot be examined counts as unreachable.
bool reachableByOthers(const std::string& path) {
    std::filesystem::path p = std::filesystem::absolute(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IROTH) == 0) return false;
    for (p = p.parent_path(); !p.empty(); p = p.parent_path()) {
        if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        // The parent of the root folder is the root itself, so without this break the loop would
        // not end.
        if (p == p.root_path()) break;
    }
    return true;
}

std::string runnableByNobody(const std::string& exe) {
    namespace fs = std::filesystem;
    const fs::path font = fs::path(exe).parent_path() / "ROMAN.FON";
    if (::geteuid() != 0 || (reachableByOthers(exe) && reachableByOthers(font.string())))
        return exe;
    // mkdtemp overwrites the X's with the real name and creates the folder with mode 0700, hence
    // the chmod that opens it to others.
    char tmpl[] = "/tmp/vesperlyn-exe-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return exe;
    ::chmod(tmpl, 0755);
    const fs::path copy = fs::path(tmpl) / fs::path(exe).filename();
    std::error_code ec;
    fs::copy_file(exe, copy, ec);
    fs::copy_file(font, fs::path(tmpl) / "ROMAN.FON", ec);
    ::chmod(copy.c_str(), 0755);
    ::chmod((fs::path(tmpl) / "ROMAN.FON").c_str(), 0644);
    return copy.string();
}

std::string workRootFor(const std::string& preferred) {
    std::error_code ec;
    std::filesystem::create_directories(preferred, ec);
    if (::geteuid() != 0 || reachableByOthers(preferred)) return preferred;
    // Hashing the preferred path gives different work folders different names, and repeated calls
    // in one test process the same one.
    const std::string root =
        "/tmp/vesperlyn-robust-" + std::to_string(std::hash<std::string>{}(preferred));
    std::filesystem::create_directories(root, ec);
    ::chmod(root.c_str(), 0755);
    return root;
}

bool ChildResult::sanitizerReport() const {
    return err.find("ERROR: AddressSanitizer") != std::string::npos ||
           err.find("ERROR: LeakSanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos ||
           err.find("WARNING: ThreadSanitizer") != std::string::npos;
}

std::string ChildResult::describe() const {
    // Checked before the signal, because a child killed at the time limit also carries SIGKILL as
    // its signal.
    if (timedOut) return "killed after " + std::to_string(seconds) + " s";
    if (signal != 0)
        return std::string("died of signal ") + std::to_string(signal) + " (" + strsignal(signal) +
               ")";
    return "exit code " + std::to_string(exitCode) + " after " + std::to_string(seconds) + " s";
}

// Failures before the child exists come back as exitCode -1 with the reason in err; failures
// inside the child show as exit code 125 or 127.
ChildResult runChild(const ChildOptions& options) {
    ChildResult result;
    // Output goes to files beside the work folder, out of the program's own listing.
    char outName[] = "/tmp/vesperlyn-child-out-XXXXXX";
    char errName[] = "/tmp/vesperlyn-child-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    if (outFd < 0 || errFd < 0) {
        result.err = "cannot make temporary files";
        return result;
    }
    if (options.unprivileged) {
        // Without these the child cannot write its output; the run then shows why.
        if (::fchown(outFd, kNobody, kNobody) != 0 || ::fchown(errFd, kNobody, kNobody) != 0) {
            result.err = "cannot hand the output files to nobody";
            return result;
        }
    }
    // argv and envp hold bare pointers into options.args and environment, so both must stay alive
    // and unchanged until the fork. They are built beforehand, leaving the child only system calls
    // to make.
    std::vector<char*> argv;
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = childEnvironment(options);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // The child leads a process group of its own, so a timeout can also kill the processes it
    // started. _exit is used on failure because exit would run the test process's exit handlers
    // and flush its copied stdio buffers.
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::setpgid(0, 0);
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) _exit(125);
        // The limit covers every file the child writes, including the two that capture its output.
        if (options.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // survives exec: a write past the limit fails instead
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (options.addressSpaceLimit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit),
                         static_cast<rlim_t>(options.addressSpaceLimit)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        // Groups go first and the user id last: after setuid the process would no longer have the
        // right to change its groups. The work folder has already been entered with root's rights.
        if (options.unprivileged && ::geteuid() == 0) {
            // Root writes into read-only folders; nobody does not.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                _exit(125);
        }
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. It does no PATH search, and a relative args[0] is
        // resolved from workDir, because chdir came earlier.
        _exit(127);
    }
    if (pid < 0) {
        result.err = "fork failed";
        return result;
    }

    int status = 0;
    rusage usage{};
    // WNOHANG makes wait4 return at once, so the time limit is tested about every 5 ms; wait4 also
    // supplies the child's resource usage.
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The negative pid addresses the whole group; the second kill covers a child that has not
        // yet reached setpgid. The blocking wait4 then reaps it and fills in status and usage.
        if (elapsed > options.timeLimitSeconds) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakRssKb = usage.ru_maxrss;
    // Only one of the two applies: a normal exit leaves signal at 0, a fatal signal leaves
    // exitCode at -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    ::close(outFd);
    ::close(errFd);
    // Read by name through a fresh stream, which starts at the beginning of the file, and only
    // after the child has been reaped.
    result.out = slurp(outName);
    result.err = slurp(errName);
    ::unlink(outName);
    ::unlink(errName);
    return result;
}

}  // namespace robust

// Output checks of the batch commands: done before a picture is rendered or any file
// written, so that a run that cannot succeed leaves every file as it was.
#include "cli/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace vesper {

namespace {

namespace fs = std::filesystem;

fs::path normalPath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return fs::path(path).lexically_normal();
    // Folders that exist have their links resolved; the rest is normalised as written.
    fs::path normal = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : normal;
}

std::string describe(const BatchOutput& out) {
    return out.option.empty() ? out.path : out.option + " " + out.path;
}

// Where the symbolic links from `path` lead, as far as they go (the last may lead to a
// file not made yet): the file that writing `path` replaces.
std::string linkTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) return path;
        path = (fs::path(path).parent_path() / to).string();
    }
    return path;
}

// Why `path` cannot be written as a new or replaced file, or nullopt when it can.
std::optional<std::string> unwritable(const std::string& path) {
    auto failure = [&](int e) { return path + ": " + std::strerror(e); };
    if (fs::path(path).filename().empty()) return failure(EISDIR);
    const std::string target = linkTarget(path);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return failure(ELOOP);
        if (S_ISDIR(st.st_mode)) return failure(EISDIR);
        // A device or a FIFO is written in place.
        if (!S_ISREG(st.st_mode)) {
            if (::access(target.c_str(), W_OK) != 0) return failure(errno);
            return std::nullopt;
        }
    }
    // A file is made under a hidden name beside the one it replaces and renamed over it,
    // so that folder must take new names.
    const fs::path parent = fs::path(target).parent_path();
    const fs::path folder = parent.empty() ? fs::path(".") : parent;
    if (::stat(folder.c_str(), &st) != 0) return failure(errno);
    if (!S_ISDIR(st.st_mode)) return failure(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return failure(errno);
    // Permission bits do not tell all (a read-only mount, a folder of /proc, or any
    // folder at all for root): a file is made there and removed again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path probe = folder / (".vesperlyn-probe-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(attempt));
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return failure(errno);
        }
        ::close(fd);
        ::unlink(probe.c_str());
        return std::nullopt;
    }
    return failure(EEXIST);
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // A link to a file not made yet names where it leads.
    return normalPath(linkTarget(a)) == normalPath(linkTarget(b));
}

std::optional<std::string> checkOutputs(const std::vector<std::string>& inputs,
                                        const std::vector<BatchOutput>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const std::string& in : inputs)
            if (sameFile(outputs[i].path, in))
                return describe(outputs[i]) + " would overwrite the input " + in;
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(outputs[i].path, outputs[j].path))
                return describe(outputs[j]) + " and " + describe(outputs[i]) +
                       " name the same file";
    }
    for (const BatchOutput& out : outputs)
        if (auto why = unwritable(out.path)) return why;
    return std::nullopt;
}

}  // namespace vesper

// Output checks of the batch commands: done before a picture is rendered or any file
// written, so that a run that cannot succeed leaves every file as it was.
#include "ui/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

// Why `path` cannot be written as a new or replaced file, or nullopt when it can.
std::optional<std::string> unwritable(const std::string& path) {
    const fs::path p(path);
    struct stat st {};
    if (p.filename().empty() || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return path + ": " + std::strerror(EISDIR);
    // The file is made under a temporary name beside it and renamed, so its folder must
    // take new names.
    const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    if (::stat(folder.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return path + ": " + std::strerror(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return path + ": " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return normalPath(a) == normalPath(b);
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

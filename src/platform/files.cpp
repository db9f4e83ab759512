// Files and folders on POSIX. The drive list is "/" and "~"; a change of directory into
// a mount without a medium answers the drive-not-ready code. Writes go to a temporary
// file beside the target and are renamed over it only when complete and synced.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vesper {

namespace {

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string expandHome(const std::string& path) {
    if (path == "~") return homeDirectory();
    if (path.rfind("~/", 0) == 0) return homeDirectory() + path.substr(1);
    return path;
}

std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool wildcard(const char* p, const char* n) {
    // Iterative match with one backtrack point for the last '*'.
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*p == '?' || (*p && *p == *n)) {
            ++p;
            ++n;
        } else if (*p == '*') {
            starP = p++;
            starN = n;
        } else if (starP) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

// SIGXFSZ would end the process when a write passes the file-size limit; while writing
// it is ignored so that the write fails with EFBIG and is reported instead.
class IgnoreFileSizeSignal {
public:
    IgnoreFileSizeSignal() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        active_ = sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~IgnoreFileSizeSignal() {
        if (active_) sigaction(SIGXFSZ, &previous_, nullptr);
    }
    IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
    IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

private:
    struct sigaction previous_ {};
    bool active_ = false;
};

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool matchPattern(const std::string& pattern, const std::string& name) {
    std::string p = lower(pattern), n = lower(name);
    if (wildcard(p.c_str(), n.c_str())) return true;
    // As on DOS, "NAME.*" also finds a name without an extension ("*.*" finds "src").
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 &&
        n.find('.') == std::string::npos)
        return wildcard(p.substr(0, p.size() - 2).c_str(), n.c_str());
    return false;
}

std::string FileSystem::currentDirectory() const {
    std::vector<char> buf(256);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

int FileSystem::changeDirectory(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (::chdir(expandHome(path).c_str()) == 0) return 0;
    int e = errno;
#ifdef ENOMEDIUM
    if (e == ENOMEDIUM) return kDriveNotReady;
#endif
    return e == 0 || e == kDriveNotReady ? EIO : e;
}

std::vector<std::string> FileSystem::drives() const { return {"/", "~"}; }

std::vector<DirEntry> FileSystem::find(const std::string& pattern, bool directoriesOnly) const {
    std::vector<DirEntry> out;
    DIR* dir = ::opendir(".");
    if (!dir) return out;
    const bool atRoot = currentDirectory() == "/";
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (atRoot && (name == "." || name == "..")) continue;  // a root has no parent
        if (!matchPattern(pattern, name)) continue;
        struct stat st {};
        bool isDir = ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (directoriesOnly && !isDir) continue;
        out.push_back({name, isDir});
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        std::string la = lower(a.name), lb = lower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    return out;
}

std::optional<std::vector<uint8_t>> FileSystem::readFile(const std::string& path,
                                                         std::size_t limit) const {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Read in chunks: what the file system claims about the size is not trusted.
    std::vector<uint8_t> data;
    constexpr std::size_t kChunk = 1 << 16;
    while (data.size() < limit) {
        std::size_t want = std::min(kChunk, limit - data.size());
        std::size_t at = data.size();
        data.resize(at + want);
        ssize_t n = ::read(fd, data.data() + at, want);
        if (n < 0 && errno == EINTR) {
            data.resize(at);
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        data.resize(at + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    ::close(fd);
    return data;
}

bool FileSystem::exists(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

// One file on its way to its real name.
struct PendingFile {
    std::string path;       // the real name
    std::string temporary;  // complete and synced, beside the real name
    std::string backup;     // a second name of the file it replaces; empty when none
};

IoResult failureFor(const std::string& path, int e) { return IoResult{false, baseName(path) + ": " + std::strerror(e)}; }

// Writes `bytes` in full to a new temporary file beside `path` and syncs it.
IoResult writeTemporary(const std::string& path, const std::vector<uint8_t>& bytes, std::string& temporary) {
    const std::string name = baseName(path);
    if (name.empty()) return failureFor(path, EISDIR);
    struct stat st {};
    // A folder in the file's place cannot be replaced: stop before anything is written.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return failureFor(path, EISDIR);
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string tmpl = dir + "." + name + ".XXXXXX";
    std::vector<char> tmpName(tmpl.begin(), tmpl.end());
    tmpName.push_back('\0');

    int fd = ::mkstemp(tmpName.data());
    if (fd < 0) return failureFor(path, errno);
    auto abandon = [&](int e) {
        ::close(fd);
        ::unlink(tmpName.data());
        return failureFor(path, e);
    };
    // Keep the old file's permissions, or give a new one the usual ones.
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) return abandon(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon(errno);
        if (n == 0) return abandon(EIO);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmpName.data());
        return failureFor(path, e);
    }
    temporary = tmpName.data();
    return {};
}

}  // namespace

IoResult FileSystem::writeFileAtomic(const std::string& path,
                                     const std::vector<uint8_t>& bytes) const {
    return writeFilesAtomic({{path, bytes}});
}

IoResult FileSystem::writeFilesAtomic(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) const {
    IgnoreFileSizeSignal guard;
    std::vector<PendingFile> pending;
    auto discard = [&pending]() {
        for (const PendingFile& f : pending) {
            ::unlink(f.temporary.c_str());
            if (!f.backup.empty()) ::unlink(f.backup.c_str());
        }
    };

    // Every file complete under a temporary name first: a full disk, a size limit or a
    // read-only folder stops the save before any real name is touched.
    for (const auto& [path, bytes] : files) {
        PendingFile f{path, {}, {}};
        IoResult r = writeTemporary(path, bytes, f.temporary);
        if (!r.ok) {
            discard();
            return r;
        }
        pending.push_back(f);
    }

    // A second name for each file about to be replaced, so that if a later rename fails
    // the earlier ones can be undone and the old set comes back whole.
    for (PendingFile& f : pending) {
        struct stat st {};
        if (::lstat(f.path.c_str(), &st) != 0) continue;
        std::string candidate = f.temporary + ".old";
        if (::link(f.path.c_str(), candidate.c_str()) == 0) f.backup = candidate;
    }

    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (::rename(pending[i].temporary.c_str(), pending[i].path.c_str()) == 0) continue;
        const int e = errno;
        for (std::size_t j = 0; j < i; ++j) {
            const PendingFile& done = pending[j];
            if (!done.backup.empty()) ::rename(done.backup.c_str(), done.path.c_str());
            else ::unlink(done.path.c_str());
        }
        for (std::size_t j = i; j < pending.size(); ++j) ::unlink(pending[j].temporary.c_str());
        for (const PendingFile& f : pending)
            if (!f.backup.empty()) ::unlink(f.backup.c_str());
        return failureFor(pending[i].path, e);
    }
    for (const PendingFile& f : pending)
        if (!f.backup.empty()) ::unlink(f.backup.c_str());
    return {};
}

}  // namespace vesper

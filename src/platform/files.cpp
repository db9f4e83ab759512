// Files and folders on POSIX. The drive list is "/" and "~"; a change of directory into
// a mount without a medium answers the drive-not-ready code. Reads take regular files
// only. Writes go to a hidden file beside the target and are renamed over it only when
// complete; how a write of several files stays one change is told below. Nothing waits
// for the disk (an fsync costs more than a whole batch command): the renames keep every
// name whole wherever the process ends, and the system writes the files back in its time.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// SIGXFSZ would end the process when a write passes the file-size limit, and SIGPIPE when
// the reader of a FIFO goes away; while writing they are ignored, so that the write fails
// (EFBIG, EPIPE) and is reported instead.
class IgnoreWriteSignals {
public:
    IgnoreWriteSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < 2; ++i)
            active_[i] = sigaction(kSignals[i], &ignore, &previous_[i]) == 0;
    }
    ~IgnoreWriteSignals() {
        for (std::size_t i = 0; i < 2; ++i)
            if (active_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
    }
    IgnoreWriteSignals(const IgnoreWriteSignals&) = delete;
    IgnoreWriteSignals& operator=(const IgnoreWriteSignals&) = delete;

private:
    static constexpr int kSignals[2] = {SIGXFSZ, SIGPIPE};
    struct sigaction previous_[2]{};
    bool active_[2] = {false, false};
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
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos)
        return wildcard(p.substr(0, p.size() - 2).c_str(), n.c_str());
    return false;
}

// The folder starts as the process's own, held open: it stays reachable when it is
// removed or when its path grows longer than a path may be, and moving it never moves
// the process (nor anything else that opens files by a relative name).
FileSystem::FileSystem() : dir_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FileSystem::FileSystem(const FileSystem& other)
    : atWriteStep(other.atWriteStep),
      dir_(other.dir_ >= 0 ? ::fcntl(other.dir_, F_DUPFD_CLOEXEC, 0) : -1) {}

FileSystem::FileSystem(FileSystem&& other) noexcept
    : atWriteStep(std::move(other.atWriteStep)), dir_(other.dir_) {
    other.dir_ = -1;
}

FileSystem& FileSystem::operator=(const FileSystem& other) {
    if (this != &other) *this = FileSystem(other);
    return *this;
}

FileSystem& FileSystem::operator=(FileSystem&& other) noexcept {
    if (this != &other) {
        if (dir_ >= 0) ::close(dir_);
        dir_ = other.dir_;
        other.dir_ = -1;
        atWriteStep = std::move(other.atWriteStep);
    }
    return *this;
}

FileSystem::~FileSystem() {
    if (dir_ >= 0) ::close(dir_);
}

int FileSystem::folder() const { return dir_ >= 0 ? dir_ : AT_FDCWD; }

namespace {

std::string processDirectory() {
    std::vector<char> buf(256);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string FileSystem::currentDirectory() const {
    struct stat here {};
    const int got = dir_ >= 0 ? ::fstat(dir_, &here) : ::stat(".", &here);
    if (got != 0 || here.st_nlink == 0) return {};  // removed: no path leads there
    // The kernel names the held folder as it would the process's own; a path too long
    // for that is asked of the process's folder when that is the same one.
    if (dir_ >= 0) {
        const std::string link = "/proc/self/fd/" + std::to_string(dir_);
        std::vector<char> buf(4096);
        for (;;) {
            const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
            if (n < 0) break;
            if (static_cast<std::size_t>(n) < buf.size()) {
                if (n > 0 && buf[0] == '/')
                    return std::string(buf.data(), static_cast<std::size_t>(n));
                break;
            }
            if (buf.size() > (1u << 20)) break;
            buf.resize(buf.size() * 2);
        }
    }
    struct stat cwd {};
    if (::stat(".", &cwd) == 0 && sameFile(cwd, here)) return processDirectory();
    return {};
}

namespace {

// The folder `path` names from `dir`, opened as chdir would enter it (search permission
// is needed), or an errno.
int enterFolder(int dir, const std::string& path, int& fd) {
    if (path.empty()) return ENOENT;
    fd = ::openat(dir, expandHome(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int e = fd < 0 ? errno : 0;
    if (e == 0 && ::faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        e = errno;
        ::close(fd);
        fd = -1;
    }
    if (e == 0) return 0;
#ifdef ENOMEDIUM
    if (e == ENOMEDIUM) return kDriveNotReady;
#endif
    return e == kDriveNotReady ? EIO : e;
}

}  // namespace

int FileSystem::changeDirectory(const std::string& path) {
    int fd = -1;
    if (const int e = enterFolder(folder(), path, fd)) return e;
    if (dir_ >= 0) ::close(dir_);
    dir_ = fd;
    return 0;
}

int FileSystem::probeDirectory(const std::string& path) const {
    int fd = -1;
    if (const int e = enterFolder(folder(), path, fd)) return e;
    ::close(fd);
    return 0;
}

std::vector<std::string> FileSystem::drives() const { return {"/", "~"}; }

std::vector<DirEntry> FileSystem::find(const std::string& pattern, bool directoriesOnly) const {
    std::vector<DirEntry> out;
    const int fd = ::openat(folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    struct stat here {
    }, root{};
    const bool atRoot = ::fstat(fd, &here) == 0 && ::stat("/", &root) == 0 && sameFile(here, root);
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (atRoot && (name == "." || name == "..")) continue;  // a root has no parent
        if (!matchPattern(pattern, name)) continue;
        struct stat st {};
        bool isDir = ::fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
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

namespace {

constexpr int kNotRegular = -1;  // a read's answer for a FIFO, a device, a socket

// Reads at most `limit` bytes of the regular file `path` into `out`: 0, an errno, or
// kNotRegular. O_NONBLOCK keeps the open of a FIFO from waiting for a writer for ever.
int readRegular(int dir, const std::string& path, std::size_t limit, std::vector<uint8_t>& out) {
    const int fd = ::openat(dir, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int refused = 0;
    if (::fstat(fd, &st) != 0)
        refused = errno;
    else if (S_ISDIR(st.st_mode))
        refused = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refused = kNotRegular;
    if (refused != 0) {
        ::close(fd);
        return refused;
    }
    // Read to the end: what the file system claims about the size is not trusted. It is
    // where the reading starts, so that a small file costs no large buffer (whose pages
    // would each be faulted in) and a large one takes a single read.
    out.clear();
    constexpr std::size_t kChunk = 1 << 16;
    constexpr std::size_t kSmall = 1 << 12;
    // A size claimed wrongly, however large, costs no more than this at first.
    constexpr std::size_t kFirstAtMost = std::size_t{1} << 24;
    const auto claimed = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    std::size_t next = claimed >= kSmall ? std::min(claimed + 1, kFirstAtMost) : kSmall;
    while (out.size() < limit) {
        const std::size_t want = std::min(next, limit - out.size());
        const std::size_t at = out.size();
        out.resize(at + want);
        const ssize_t n = ::read(fd, out.data() + at, want);
        if (n < 0) {
            out.resize(at);
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return e;
        }
        out.resize(at + static_cast<std::size_t>(n));
        if (n == 0) break;
        // After a short read the end is most likely next; after a full one there is more.
        next = static_cast<std::size_t>(n) < want ? kSmall : kChunk;
    }
    ::close(fd);
    return 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> FileSystem::readFile(const std::string& path, std::size_t limit,
                                                         std::string* why) const {
    std::vector<uint8_t> data;
    const int e = readRegular(folder(), path, limit, data);
    if (e == 0) return data;
    if (why) *why = e == kNotRegular ? "not a regular file" : std::strerror(e);
    return std::nullopt;
}

bool FileSystem::exists(const std::string& path) const {
    struct stat st {};
    return ::fstatat(folder(), path.c_str(), &st, 0) == 0;
}

IoResult FileSystem::removeFile(const std::string& path) const {
    if (::unlinkat(folder(), path.c_str(), 0) == 0 || errno == ENOENT) return {};
    const int e = errno;
    const std::size_t slash = path.rfind('/');
    return IoResult{false, (slash == std::string::npos ? path : path.substr(slash + 1)) + ": " +
                               std::strerror(e)};
}

// How a write replaces files.
//
// Each file is written whole under a hidden name beside the file it replaces and renamed
// over it. The files of one write are one change, made in stages that a small
// journal beside the first file records, so that whatever point a process is killed at,
// the next write or load of that first name can put it right:
//
//   W  hidden files being written, and a second name (a backup) made for each file about
//      to be replaced. Undone: the hidden files go, nothing else was touched.
//   C  everything complete; the hidden files are being renamed over the real names.
//      Finished: the renames not made yet are made, the backups go.
//   U  a rename failed: the files already replaced are put back from their backups.
//
// The journal holds each file's name and the identities (device and inode) of its new
// file and of the one it replaces: finishing or undoing tells by them which renames were
// made, and leaves alone a name that someone else wrote since. Hidden names are short
// (".vl-", a hash of the first name and the file's own, its number) whatever the length
// of the real names. The journal stays locked while its write runs, so a name has one
// write at a time and a running write is never taken for a leftover.

namespace {

struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The file at `path` itself, not where a link leads; nullopt when there is none.
std::optional<FileId> idOf(int dir, const std::string& path) {
    struct stat st {};
    if (::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// One regular file that a write replaces (or creates).
struct Member {
    std::string given;      // the name the caller gave; messages name it
    std::string target;     // where its symbolic links lead: the file replaced
    std::string temporary;  // the new file until it is renamed over `target`
    std::string backup;     // a second name of the file replaced, until the write is done
    bool hadOld = false;    // `target` existed
    mode_t mode = 0;        // permissions of the new file: those of the old one
    FileId fresh;           // the new file
    FileId old;             // the file it replaces
};

IoResult failureFor(const std::string& path, int e) {
    return IoResult{false, baseName(path) + ": " + std::strerror(e)};
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// FNV-1a, as 16 hex digits: the same on every run, so that a later run finds the names an
// earlier one made.
std::string hashName(const std::string& text) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::string journalFor(const std::string& firstName) {
    return folderOf(firstName) + ".vl-" + hashName(baseName(firstName)) + ".jnl";
}

void nameHiddenFiles(std::vector<Member>& members, const std::string& firstName) {
    for (std::size_t k = 0; k < members.size(); ++k) {
        Member& m = members[k];
        const std::string stem = folderOf(m.target) + ".vl-" +
                                 hashName(baseName(firstName) + '/' + baseName(m.target)) + "-" +
                                 std::to_string(k);
        m.temporary = stem + ".new";
        m.backup = stem + ".old";
    }
}

// Where the symbolic links from `path` lead: the name a write must replace so that the
// links stay. A relative link is read from the link's own folder. 0 or an errno.
int followLinks(int dir, const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::fstatat(dir, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        std::vector<char> link(static_cast<std::size_t>(std::max<off_t>(st.st_size, 4095)) + 1);
        const ssize_t n = ::readlinkat(dir, target.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        if (n == 0 || static_cast<std::size_t>(n) >= link.size()) return ENOENT;
        const std::string to(link.data(), static_cast<std::size_t>(n));
        target = to[0] == '/' ? to : folderOf(target) + to;
    }
    return ELOOP;
}

// --- the journal ---
// Its stage, a line end, then for each file "H DEV INO DEV INO NAME\0": whether there was
// a file to replace, the two identities in fixed-width digits (so that writing it again
// never changes its length), and the name, relative to the journal's folder unless absolute.

constexpr std::size_t kJournalLimit = 1 << 20;
constexpr std::size_t kNumberWidth = 20;

std::string encodeJournal(const std::vector<Member>& members, const std::string& folder) {
    std::string out = "W\n";
    for (const Member& m : members) {
        char numbers[4 * (kNumberWidth + 1) + 3];
        std::snprintf(numbers, sizeof numbers, "%c %020llu %020llu %020llu %020llu ",
                      m.hadOld ? '1' : '0', static_cast<unsigned long long>(m.fresh.device),
                      static_cast<unsigned long long>(m.fresh.inode),
                      static_cast<unsigned long long>(m.old.device),
                      static_cast<unsigned long long>(m.old.inode));
        out += numbers;
        const bool inFolder = !folder.empty() && m.target.compare(0, folder.size(), folder) == 0;
        out += inFolder ? m.target.substr(folder.size()) : m.target;
        out += '\0';
    }
    return out;
}

bool decodeNumber(const std::vector<uint8_t>& bytes, std::size_t at, uint64_t& value) {
    value = 0;
    for (std::size_t i = 0; i < kNumberWidth; ++i) {
        const uint8_t c = bytes[at + i];
        if (c < '0' || c > '9') return false;
        const uint64_t digit = c - '0';
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return bytes[at + kNumberWidth] == ' ';
}

// The stage and the files of a journal read from `folder`; false for one that is damaged.
bool decodeJournal(const std::vector<uint8_t>& bytes, const std::string& folder, char& stage,
                   std::vector<Member>& members) {
    if (bytes.size() < 2 || bytes[1] != '\n') return false;
    stage = static_cast<char>(bytes[0]);
    if (stage != 'W' && stage != 'C' && stage != 'U') return false;
    constexpr std::size_t kFixed = 2 + 4 * (kNumberWidth + 1);
    for (std::size_t at = 2; at < bytes.size();) {
        if (bytes.size() - at < kFixed + 2 || (bytes[at] != '0' && bytes[at] != '1') ||
            bytes[at + 1] != ' ')
            return false;
        Member m;
        m.hadOld = bytes[at] == '1';
        uint64_t* fields[4] = {&m.fresh.device, &m.fresh.inode, &m.old.device, &m.old.inode};
        for (std::size_t f = 0; f < 4; ++f)
            if (!decodeNumber(bytes, at + 2 + f * (kNumberWidth + 1), *fields[f])) return false;
        at += kFixed;
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] != 0) ++end;
        if (end == at || end == bytes.size()) return false;
        const std::string name(reinterpret_cast<const char*>(bytes.data()) + at, end - at);
        m.target = name[0] == '/' ? name : folder + name;
        members.push_back(std::move(m));
        at = end + 1;
    }
    return !members.empty();
}

// Writes from the start of the file: 0 or an errno.
int writeAllAt(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The journal's contents in place, then (once they are whole) its stage: 0 or an errno.
int recordJournal(int fd, const std::vector<Member>& members, const std::string& folder,
                  char stage) {
    const std::string text = encodeJournal(members, folder);
    if (int e = writeAllAt(fd, text.data(), text.size())) return e;
    if (stage != 'W')
        if (int e = writeAllAt(fd, &stage, 1)) return e;
    return 0;
}

// --- the steps ---

void discardHidden(int dir, const std::vector<Member>& members) {
    for (const Member& m : members) {
        ::unlinkat(dir, m.temporary.c_str(), 0);
        ::unlinkat(dir, m.backup.c_str(), 0);
    }
}

// Puts back the files that a write replaced, from their backups (and removes a file that
// was new), then removes the write's hidden files. A name that no longer holds the
// write's own file is left alone.
void undo(int dir, const std::vector<Member>& members) {
    for (const Member& m : members) {
        if (idOf(dir, m.target) != m.fresh) continue;
        if (m.hadOld)
            ::renameat(dir, m.backup.c_str(), dir, m.target.c_str());
        else
            ::unlinkat(dir, m.target.c_str(), 0);
    }
    discardHidden(dir, members);
}

// Makes the renames of a committed write that were not made. When a name holds neither
// the write's new file nor the one it was to replace, someone wrote it since: the write
// is abandoned and every name keeps what it holds. When a rename fails, the write is undone.
void finish(int dir, const std::vector<Member>& members) {
    for (const Member& m : members) {
        const std::optional<FileId> now = idOf(dir, m.target);
        if (now == m.fresh) continue;
        const bool waiting = idOf(dir, m.temporary) == m.fresh && (m.hadOld ? now == m.old : !now);
        if (!waiting) {
            discardHidden(dir, members);
            return;
        }
    }
    for (const Member& m : members) {
        if (idOf(dir, m.target) == m.fresh) continue;
        if (::renameat(dir, m.temporary.c_str(), dir, m.target.c_str()) != 0) {
            undo(dir, members);
            return;
        }
    }
    discardHidden(dir, members);
}

enum class Settled { Clear, Busy };

// Finishes or undoes the write that `journal` records, unless that write is running.
Settled settle(int dir, const std::string& journal, const std::string& firstName) {
    const int fd = ::openat(dir, journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Settled::Clear;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Settled::Clear;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Settled::Busy;
    // Removed while it was being opened: its write has ended.
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return Settled::Clear;
    std::vector<uint8_t> bytes(kJournalLimit);
    std::size_t size = 0;
    for (;;) {
        const ssize_t n =
            ::pread(fd, bytes.data() + size, bytes.size() - size, static_cast<off_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
        if (size == bytes.size()) break;
    }
    bytes.resize(size);
    bytes.shrink_to_fit();  // nothing readable past what was read
    char stage = 0;
    std::vector<Member> members;
    // A damaged journal (the process was killed as it made it) has no hidden files yet.
    if (decodeJournal(bytes, folderOf(firstName), stage, members)) {
        nameHiddenFiles(members, firstName);
        if (stage == 'W') discardHidden(dir, members);
        if (stage == 'C') finish(dir, members);
        if (stage == 'U') undo(dir, members);
    }
    ::unlinkat(dir, journal.c_str(), 0);
    return Settled::Clear;
}

// Writes `bytes` in full to the new file `name` with `mode`: 0 or an errno.
int writeHidden(int dir, const std::string& name, const std::vector<uint8_t>& bytes, mode_t mode,
                FileId& id) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, name.c_str(), kFlags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A leftover of this very name: the journal's lock says that no write of it runs.
        ::unlinkat(dir, name.c_str(), 0);
        fd = ::openat(dir, name.c_str(), kFlags, 0600);
    }
    if (fd < 0) return errno;
    auto fail = [&](int e) {
        ::close(fd);
        ::unlinkat(dir, name.c_str(), 0);
        return e;
    };
    if (::fchmod(fd, mode) != 0) return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(EIO);
        done += static_cast<std::size_t>(n);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlinkat(dir, name.c_str(), 0);
        return e;
    }
    return 0;
}

// A second name for the file about to be replaced, so that it can be put back. A hard
// link costs nothing; where one is refused (the file of another user, a file system
// without links) a copy serves.
int makeBackup(int dir, Member& m) {
    const std::optional<FileId> now = idOf(dir, m.target);
    if (!now) {
        m.hadOld = false;  // gone meanwhile: nothing to put back
        return 0;
    }
    m.old = *now;
    ::unlinkat(dir, m.backup.c_str(), 0);  // a leftover of this very name
    if (::linkat(dir, m.target.c_str(), dir, m.backup.c_str(), 0) == 0) return 0;
    std::vector<uint8_t> bytes;
    if (int e = readRegular(dir, m.target, SIZE_MAX, bytes); e != 0)
        return e == kNotRegular ? EINVAL : e;
    FileId copy;
    return writeHidden(dir, m.backup, bytes, m.mode, copy);
}

// What is not a regular file (a device, a FIFO, a terminal) is written in place: there
// is nothing a rename could keep. A FIFO that nobody reads is an error, not a wait.
int writeInPlace(int dir, const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::openat(dir, path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    auto done = [fd](int e) {
        ::close(fd);
        return e;
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return done(errno);
    // A regular file reached only this way (behind /dev/stdout, say) is written from its start.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return done(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done(errno);
        if (n == 0) return done(EIO);
        written += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 ? 0 : errno;
}

// --- signals ---
// While a write makes its hidden files, SIGINT, SIGTERM and SIGHUP, which would end the
// process, first remove those files and then the journal, and then end it as the signal
// would have. The handler reads only what each write prepared before it began: the names,
// formatted in advance, and the write's stage. A committed write is left to its journal.
// A signal that the program handles itself, or ignores, is left to the program.

constexpr int kWriting = 0;
constexpr int kCommitted = 1;
constexpr int kDying = 2;
constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kCaughtCount = sizeof kCaught / sizeof kCaught[0];
constexpr std::size_t kSlots = 16;

struct SignalCleanup {
    std::atomic<int> stage{kWriting};
    int dir = AT_FDCWD;       // the folder the names are relative to
    std::vector<char> names;  // each name ends in a NUL, the journal comes last, then one more NUL
};
static_assert(std::atomic<SignalCleanup*>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

// Process-wide, as dispositions are: the writes a handler cleans up after, and the
// dispositions that the writes replaced.
struct SignalState {
    std::atomic<SignalCleanup*> slots[kSlots] = {};
    std::mutex mutex;  // guards the rest; the handler never takes it
    int writers = 0;
    bool installed[kCaughtCount] = {};
    struct sigaction previous[kCaughtCount] = {};
};
SignalState signalState;

extern "C" void removeHiddenFilesAndEnd(int signal) {
    const int savedErrno = errno;
    for (std::atomic<SignalCleanup*>& slot : signalState.slots) {
        SignalCleanup* cleanup = slot.load();
        int expected = kWriting;
        if (cleanup == nullptr || !cleanup->stage.compare_exchange_strong(expected, kDying))
            continue;
        for (const char* name = cleanup->names.data(); *name != '\0';) {
            ::unlinkat(cleanup->dir, name, 0);
            while (*name != '\0') ++name;
            ++name;
        }
    }
    errno = savedErrno;
    // SA_RESETHAND has put the default action back, and SA_NODEFER lets it act at once.
    ::raise(signal);
}

// The hidden files of one write, in the handler's care for as long as it lives.
class SignalGuard {
public:
    SignalGuard(int dir, const std::vector<Member>& members, const std::string& journal) {
        cleanup_.dir = dir;
        for (const Member& m : members)
            for (const std::string* name : {&m.temporary, &m.backup}) {
                cleanup_.names.insert(cleanup_.names.end(), name->begin(), name->end());
                cleanup_.names.push_back('\0');
            }
        cleanup_.names.insert(cleanup_.names.end(), journal.begin(), journal.end());
        cleanup_.names.push_back('\0');
        cleanup_.names.push_back('\0');
        {
            std::lock_guard<std::mutex> lock(signalState.mutex);
            if (signalState.writers++ == 0) install();
        }
        for (std::size_t i = 0; i < kSlots && slot_ == kSlots; ++i) {
            SignalCleanup* expected = nullptr;
            if (signalState.slots[i].compare_exchange_strong(expected, &cleanup_)) slot_ = i;
        }
    }
    ~SignalGuard() {
        if (slot_ < kSlots) signalState.slots[slot_].store(nullptr);
        std::lock_guard<std::mutex> lock(signalState.mutex);
        if (--signalState.writers == 0) restore();
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // From here on a signal leaves the files to the journal. False when a signal is
    // already removing them: the process is ending.
    bool commit() {
        int expected = kWriting;
        return cleanup_.stage.compare_exchange_strong(expected, kCommitted);
    }

private:
    static void install() {
        for (std::size_t i = 0; i < kCaughtCount; ++i) {
            struct sigaction current {};
            signalState.installed[i] = false;
            if (::sigaction(kCaught[i], nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction ours {};
            ours.sa_handler = removeHiddenFilesAndEnd;
            ours.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigemptyset(&ours.sa_mask);
            for (int other : kCaught)
                if (other != kCaught[i]) sigaddset(&ours.sa_mask, other);
            signalState.previous[i] = current;
            signalState.installed[i] = ::sigaction(kCaught[i], &ours, nullptr) == 0;
        }
    }
    static void restore() {
        for (std::size_t i = 0; i < kCaughtCount; ++i) {
            if (!signalState.installed[i]) continue;
            struct sigaction current {};
            if (::sigaction(kCaught[i], nullptr, &current) == 0 &&
                (current.sa_flags & SA_SIGINFO) == 0 &&
                current.sa_handler == removeHiddenFilesAndEnd)
                ::sigaction(kCaught[i], &signalState.previous[i], nullptr);
            signalState.installed[i] = false;
        }
    }

    SignalCleanup cleanup_;
    std::size_t slot_ = kSlots;  // kSlots: every slot taken, the journal alone covers this write
};

}  // namespace

IoResult FileSystem::writeFileAtomic(const std::string& path,
                                     const std::vector<uint8_t>& bytes) const {
    return writeAll({{path, &bytes}});
}

void FileSystem::settleInterruptedWrite(const std::string& path) const {
    const int dir = folder();
    if (!baseName(path).empty()) settle(dir, journalFor(path), path);
}

IoResult FileSystem::writeFilesAtomic(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) const {
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> held;
    held.reserve(files.size());
    for (const auto& [path, bytes] : files) held.emplace_back(path, &bytes);
    return writeAll(held);
}

IoResult FileSystem::writeAll(
    const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& files) const {
    IgnoreWriteSignals guard;
    if (files.empty()) return {};
    const int dir = folder();
    const std::string& firstName = files.front().first;
    const std::string folder = folderOf(firstName);

    // What each name is decides how it is written: a regular file (or none yet) is
    // replaced, anything else is written in place; a folder stops the write.
    std::vector<Member> members;
    std::vector<const std::vector<uint8_t>*> contents;
    std::vector<std::size_t> inPlace;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].first;
        assert(folderOf(path) == folder && "the files of one write share a folder");
        if (baseName(path).empty()) return failureFor(path, EISDIR);
        struct stat st {};
        const bool there = ::fstatat(dir, path.c_str(), &st, 0) == 0;
        if (!there && errno != ENOENT) return failureFor(path, errno);
        if (there && S_ISDIR(st.st_mode)) return failureFor(path, EISDIR);
        if (there && !S_ISREG(st.st_mode)) {
            inPlace.push_back(i);
            continue;
        }
        Member m;
        m.given = path;
        if (int e = followLinks(dir, path, m.target)) return failureFor(path, e);
        const std::optional<FileId> found = idOf(dir, m.target);
        if (there &&
            found != FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) {
            // A regular file that no name leads to (one behind /dev/stdout that was removed).
            inPlace.push_back(i);
            continue;
        }
        if (!there && found) return failureFor(path, ENOENT);
        m.hadOld = there;
        if (there) {
            m.mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            m.mode = 0666 & ~mask;
        }
        members.push_back(std::move(m));
        contents.push_back(files[i].second);
    }
    auto writeTheRest = [&]() -> IoResult {
        for (std::size_t i : inPlace)
            if (int e = writeInPlace(dir, files[i].first, *files[i].second))
                return failureFor(files[i].first, e);
        return {};
    };
    if (members.empty()) return writeTheRest();

    const std::string journal = journalFor(firstName);
    if (settle(dir, journal, firstName) == Settled::Busy) return failureFor(firstName, EBUSY);
    nameHiddenFiles(members, firstName);
    const int journalFd =
        ::openat(dir, journal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (journalFd < 0) return failureFor(firstName, errno == EEXIST ? EBUSY : errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{journalFd};
    // Taken meanwhile by a load that found it empty and removes it.
    if (::flock(journalFd, LOCK_EX | LOCK_NB) != 0) return failureFor(firstName, EBUSY);
    auto abandon = [&](const std::string& name, int e) {
        discardHidden(dir, members);
        ::unlinkat(dir, journal.c_str(), 0);
        return failureFor(name, e);
    };
    if (int e = recordJournal(journalFd, members, folder, 'W')) return abandon(firstName, e);
    SignalGuard signals(dir, members, journal);

    // Every file complete under its hidden name first: a full disk, a size limit or a
    // read-only folder stops the write before any real name is touched.
    for (std::size_t k = 0; k < members.size(); ++k)
        if (int e = writeHidden(dir, members[k].temporary, *contents[k], members[k].mode,
                                members[k].fresh))
            return abandon(members[k].given, e);
    if (IoResult r = writeTheRest(); !r.ok) {
        discardHidden(dir, members);
        ::unlinkat(dir, journal.c_str(), 0);
        return r;
    }
    // A backup of each file about to be replaced, so that if a later rename fails the
    // earlier ones can be undone; without one the write stops here. A single rename
    // needs no undo.
    for (Member& m : members) {
        if (!m.hadOld) continue;
        if (members.size() == 1) {
            m.old = idOf(dir, m.target).value_or(FileId{});
        } else if (int e = makeBackup(dir, m)) {
            return abandon(m.given, e);
        }
    }
    if (atWriteStep) atWriteStep(WriteStep::Written);
    if (int e = recordJournal(journalFd, members, folder, 'C')) return abandon(firstName, e);
    // A signal that is removing the hidden files (on another thread) ends the process next.
    if (!signals.commit())
        for (;;) ::pause();

    for (std::size_t k = 0; k < members.size(); ++k) {
        if (::renameat(dir, members[k].temporary.c_str(), dir, members[k].target.c_str()) == 0) {
            if (k == 0 && atWriteStep) atWriteStep(WriteStep::Replaced);
            continue;
        }
        const int e = errno;
        const char undoing = 'U';
        writeAllAt(journalFd, &undoing, 1);
        if (atWriteStep) atWriteStep(WriteStep::Undoing);
        undo(dir, members);
        ::unlinkat(dir, journal.c_str(), 0);
        return failureFor(members[k].given, e);
    }
    for (const Member& m : members) ::unlinkat(dir, m.backup.c_str(), 0);
    ::unlinkat(dir, journal.c_str(), 0);
    return {};
}

}  // namespace vesper

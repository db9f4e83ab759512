// Files and folders of the virtual PC: current directory, change directory with the
// drive-not-ready distinction, pattern search, whole-file reads and safe writes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesper {

inline constexpr int kDriveNotReady = 152;  // change-directory error of a drive without a medium

struct DirEntry {
    std::string name;
    bool isDirectory = false;
};

// Result of an operation that can fail for a user-visible reason.
struct IoResult {
    bool ok = true;
    std::string message;  // short and readable, e.g. "SPIRAL.XPT: Permission denied"
};

class FileSystem {
public:
    std::string currentDirectory() const;
    // 0 on success, kDriveNotReady, or another non-zero error code.
    int changeDirectory(const std::string& path);
    // The drive names the browser lists: on POSIX the root "/" and the home folder "~".
    std::vector<std::string> drives() const;
    // Entries of the current directory whose names match `pattern` ("*.FRC", "*.*"),
    // without regard to case, sorted by name. `directoriesOnly` keeps only folders
    // (including "." and ".." where the folder has them).
    std::vector<DirEntry> find(const std::string& pattern, bool directoriesOnly) const;
    // Reads at most `limit` bytes; nullopt when the file cannot be opened.
    std::optional<std::vector<uint8_t>> readFile(const std::string& path,
                                                 std::size_t limit = SIZE_MAX) const;
    bool exists(const std::string& path) const;
    // Writes to a temporary name in the same folder and renames it over `path` only
    // when complete and synced, so a failed write never destroys an existing file; the
    // temporary is removed on failure and the message reads "NAME: reason". SIGXFSZ is
    // ignored while it writes, so passing the file-size limit is reported as an error
    // instead of ending the process.
    IoResult writeFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) const;
    // Several files saved as one: all are written to temporary names first and renamed
    // over their real names only when every one is complete. On a failure the message
    // names the file that failed, and every real name holds what it held before.
    IoResult writeFilesAtomic(
        const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) const;
};

// Case-insensitive wildcard match with * and ?.
bool matchPattern(const std::string& pattern, const std::string& name);

}  // namespace vesper

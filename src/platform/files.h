// Files and folders of the virtual PC: current directory, change directory with the
// drive-not-ready distinction, pattern search, whole-file reads and safe writes.
#pragma once
#include <cstdint>
#include <functional>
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

// Points of a write at which a test may stop the process, to see what it leaves.
enum class WriteStep {
    Written,   // every file complete under its hidden name, nothing replaced yet
    Replaced,  // the first file renamed over its real name
    Undoing,   // a rename failed; the files already replaced are about to be put back
};

// The current directory is the FileSystem's own, held open: it starts as the process's
// and every relative path given to it is read from there. Changing it never changes
// the process's working folder, and a folder that was removed, or whose path is longer
// than a path may be, stays the one that saves and reads go to.
class FileSystem {
public:
    FileSystem();
    FileSystem(const FileSystem& other);
    FileSystem(FileSystem&& other) noexcept;
    FileSystem& operator=(const FileSystem& other);
    FileSystem& operator=(FileSystem&& other) noexcept;
    ~FileSystem();

    // Its path; empty when no path leads there any more (the folder was removed).
    std::string currentDirectory() const;
    // 0 on success, kDriveNotReady, or another non-zero error code.
    int changeDirectory(const std::string& path);
    // What changeDirectory(path) would answer, without moving.
    int probeDirectory(const std::string& path) const;
    // The drive names the browser lists: on POSIX the root "/" and the home folder "~".
    std::vector<std::string> drives() const;
    // Entries of the current directory whose names match `pattern` ("*.FRC", "*.*"),
    // without regard to case, sorted by name. `directoriesOnly` keeps only folders
    // (including "." and ".." where the folder has them).
    std::vector<DirEntry> find(const std::string& pattern, bool directoriesOnly) const;
    // Reads at most `limit` bytes of a regular file; nullopt when it cannot be opened or
    // is anything else (a FIFO or a device is never waited on), with the reason in `why`.
    std::optional<std::vector<uint8_t>> readFile(const std::string& path,
                                                 std::size_t limit = SIZE_MAX,
                                                 std::string* why = nullptr) const;
    bool exists(const std::string& path) const;
    // Removes a file; one that is not there counts as removed.
    IoResult removeFile(const std::string& path) const;
    // Writes to a hidden name beside the file and renames it over the file only when
    // complete, so a failed write never destroys an existing file; the hidden
    // file is removed on failure and the message reads "NAME: reason". A symbolic link
    // is followed and the file it leads to replaced (the link stays); what is not a
    // regular file (a device, a FIFO) is opened and written. SIGXFSZ is ignored while it
    // writes, so passing the file-size limit is reported as an error instead of ending
    // the process; SIGINT, SIGTERM and SIGHUP remove the hidden files before they end it.
    IoResult writeFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) const;
    // Several files saved as one, all in one folder: all are written to hidden names
    // first and renamed over their real names only when every one is complete. On a
    // failure the message names the file that failed, and every real name holds what it
    // held before. A save cut short between its renames is finished or undone by the
    // next save of the first name, or by settleInterruptedWrite.
    IoResult writeFilesAtomic(
        const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) const;
    // Finishes or undoes an earlier write whose first file was `path` and that was cut
    // short (the process killed), so that a load finds the files whole. Loaders call it
    // before they read.
    void settleInterruptedWrite(const std::string& path) const;

    // Called at each step of a write; empty outside tests.
    std::function<void(WriteStep)> atWriteStep;

private:
    // writeFilesAtomic of files whose bytes stay where they are: a picture of megabytes
    // is not copied to be written.
    IoResult writeAll(
        const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& files) const;
    // The folder for *at calls: the held one, or the process's when none could be held.
    int folder() const;
    int dir_ = -1;
};

// Case-insensitive wildcard match with * and ?.
bool matchPattern(const std::string& pattern, const std::string& name);

}  // namespace vesper

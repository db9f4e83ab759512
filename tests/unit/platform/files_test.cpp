// Files and folders: patterns, listings, reads with a limit, atomic writes, and what
// a write leaves when it fails or is cut short.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pngio.h"

namespace vesper {
namespace {

// A fresh folder made current for the test and left again afterwards.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "files-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_TRUE(::mkdtemp(buf.data()));
        dir_ = buf.data();
        old_ = fs_.currentDirectory();
        ASSERT_EQ(fs_.changeDirectory(dir_), 0);
        // The test's own file calls, and FileSystems made fresh, start from the process's folder.
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        fs_.changeDirectory(old_);
        std::system(("chmod -R u+w '" + dir_ + "' && rm -rf '" + dir_ + "'").c_str());
    }
    void touchFile(const std::string& name, const std::string& content = "x") {
        std::ofstream(name, std::ios::binary) << content;
    }
    // Entries of a folder other than "." and "..".
    int plainEntries(const std::string& folder) {
        std::string back = fs_.currentDirectory();
        if (fs_.changeDirectory(folder) != 0) return -1;
        int n = 0;
        for (const auto& e : fs_.find("*", false)) n += e.name != "." && e.name != "..";
        fs_.changeDirectory(back);
        return n;
    }
    FileSystem fs_;
    std::string dir_, old_;
};

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names in a folder other than "." and "..", sorted.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The immutable attribute, as chattr +i and -i set it (root only): such a file can be
// neither replaced nor linked.
bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// The tests that need root say so instead of passing for want of it (CI runs them as root).
#define REQUIRE_ROOT() ASSERT_EQ(::geteuid(), 0u) << "this test needs root"

// How a child process ended: the signal that ended it, or -1.
int endingSignal(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(Patterns, MatchWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.FRC", "spiral.frc", true},
        {"*.FRC", "SPIRAL.FRC", true},
        {"*.FRC", "spiral.frcx", false},
        {"*.FRC", "frc", false},
        {"*.*", "src", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".", true},
        {"?.FRC", "a.frc", true},
        {"?.FRC", "ab.frc", false},
        {"A*B*C", "aXXbYYc", true},
        {"A*B*C", "aXXbYY", false},
        {"*", "", true},
        {"", "x", false},
        {"SPIRAL.*", "spiral", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(InTempDir, FindSortsByNameAndSeparatesDirectories) {
    touchFile("b.frc");
    touchFile("A.FRC");
    touchFile("c.xpt");
    ::mkdir("sub", 0755);
    ::mkdir("Zed.frc", 0755);
    auto files = fs_.find("*.FRC", false);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "A.FRC");
    EXPECT_EQ(files[1].name, "b.frc");
    EXPECT_EQ(files[2].name, "Zed.frc");
    EXPECT_TRUE(files[2].isDirectory);
    auto dirs = fs_.find("*.*", true);
    std::vector<std::string> names;
    for (const auto& d : dirs) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "sub", "Zed.frc"}));
}

TEST(Folders, RootHasNoDotEntriesAndDrivesAreRootAndHome) {
    FileSystem fs;
    std::string old = fs.currentDirectory();
    ASSERT_EQ(fs.changeDirectory("/"), 0);
    for (const auto& e : fs.find("*.*", true)) EXPECT_TRUE(e.name != "." && e.name != "..");
    EXPECT_EQ(fs.drives(), (std::vector<std::string>{"/", "~"}));
    const char* home = std::getenv("HOME");
    if (home && *home && fs.changeDirectory("~") == 0) {
        char real[4096];
        ASSERT_TRUE(::realpath(home, real));
        EXPECT_EQ(fs.currentDirectory(), real);
    }
    EXPECT_NE(fs.changeDirectory("/no/such/folder"), 0);
    EXPECT_NE(fs.changeDirectory("/no/such/folder"), kDriveNotReady);
    EXPECT_NE(fs.changeDirectory(""), 0);
    fs.changeDirectory(old);
}

// Moving a FileSystem's folder leaves the process, and every other FileSystem, where
// they were; its reads, listings and saves (their hidden files and journal too) take
// relative names from its own folder.
TEST_F(InTempDir, ItsFolderIsItsOwnAndRelativeNamesResolveThere) {
    const std::string top = std::filesystem::canonical(dir_).string();
    ::mkdir("sub", 0755);
    touchFile("sub/OLD.FRC", "old");
    FileSystem other;
    ASSERT_EQ(fs_.changeDirectory("sub"), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), top) << "the process moved";
    EXPECT_EQ(fs_.currentDirectory(), top + "/sub");
    EXPECT_EQ(other.currentDirectory(), top);
    EXPECT_EQ(fs_.probeDirectory("/"), 0);
    EXPECT_NE(fs_.probeDirectory("missing"), 0);
    EXPECT_EQ(fs_.currentDirectory(), top + "/sub") << "a probe moved it";

    EXPECT_TRUE(fs_.exists("OLD.FRC"));
    EXPECT_FALSE(other.exists("OLD.FRC"));
    EXPECT_EQ(fs_.readFile("OLD.FRC"), bytes("old"));
    std::vector<std::string> topDuring, subDuring;
    fs_.atWriteStep = [&](WriteStep step) {
        if (step != WriteStep::Written) return;
        topDuring = names(top);
        subDuring = names(top + "/sub");
    };
    ASSERT_TRUE(fs_.writeFilesAtomic({{"NEW.FRC", bytes("p")}, {"NEW.XPT", bytes("x")}}).ok);
    EXPECT_EQ(topDuring, (std::vector<std::string>{"sub"}));
    EXPECT_EQ(subDuring.size(), 4u) << "two hidden files, the journal and OLD.FRC";
    EXPECT_EQ(names(top), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(names(top + "/sub"), (std::vector<std::string>{"NEW.FRC", "NEW.XPT", "OLD.FRC"}));
    std::vector<std::string> listed;
    for (const DirEntry& e : fs_.find("*.FRC", false)) listed.push_back(e.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"NEW.FRC", "OLD.FRC"}));

    // A copy keeps the folder when the original moves on.
    const FileSystem copy = fs_;
    ASSERT_EQ(fs_.changeDirectory(".."), 0);
    EXPECT_EQ(fs_.currentDirectory(), top);
    EXPECT_TRUE(copy.exists("NEW.XPT"));
    EXPECT_FALSE(fs_.exists("NEW.XPT"));
}

TEST_F(InTempDir, ReadFileHonoursTheLimit) {
    touchFile("data.bin", std::string(200000, 'q'));
    auto all = fs_.readFile("data.bin");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 200000u);
    auto some = fs_.readFile("data.bin", 70000);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->size(), 70000u);
    EXPECT_FALSE(fs_.readFile("missing.bin"));
    ::mkdir("folder", 0755);
    EXPECT_FALSE(fs_.readFile("folder"));
    EXPECT_TRUE(fs_.exists("folder"));
    EXPECT_FALSE(fs_.exists("missing.bin"));
}

TEST_F(InTempDir, AtomicWriteReplacesAndKeepsPermissions) {
    touchFile("SPIRAL.FRC", "old");
    ::chmod("SPIRAL.FRC", 0640);
    IoResult r = fs_.writeFileAtomic("SPIRAL.FRC", {'n', 'e', 'w'});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(*fs_.readFile("SPIRAL.FRC"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    struct stat st {};
    ::stat("SPIRAL.FRC", &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(plainEntries("."), 1);  // no temporary left behind
}

TEST_F(InTempDir, FailedWriteLeavesTheOldFile) {
    ::chmod(dir_.c_str(), 0755);  // reachable by the unprivileged child
    ::mkdir("locked", 0755);
    touchFile("locked/KEEP.XPT", "precious");
    ::chmod("locked", 0555);
    // In a child that is not root (root may write into read-only folders).
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        IoResult r = FileSystem().writeFileAtomic(dir_ + "/locked/KEEP.XPT", {'x'});
        ::_exit(!r.ok && r.message == "KEEP.XPT: Permission denied" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::chmod("locked", 0755);
    EXPECT_EQ(*fs_.readFile("locked/KEEP.XPT"),
              (std::vector<uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_EQ(plainEntries("locked"), 1);
}

TEST_F(InTempDir, FailedRenameRemovesTheTemporary) {
    ::mkdir("TAKEN.FRC", 0755);
    touchFile("TAKEN.FRC/inside");  // a non-empty folder cannot be renamed over
    IoResult r = fs_.writeFileAtomic("TAKEN.FRC", {'x'});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind("TAKEN.FRC: ", 0), 0u) << r.message;
    EXPECT_EQ(plainEntries("."), 1);
    EXPECT_TRUE(fs_.exists("TAKEN.FRC/inside"));
}

TEST_F(InTempDir, WritePastTheFileSizeLimitIsAnErrorNotASignal) {
    touchFile("BIG.XPT", "old");
    // In a child, so the lowered limit does not reach the other tests.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit lim{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        IoResult r = FileSystem().writeFileAtomic("BIG.XPT", std::vector<uint8_t>(5000, 1));
        bool oldKept = FileSystem().readFile("BIG.XPT")->size() == 3;
        ::_exit(!r.ok && r.message.rfind("BIG.XPT: ", 0) == 0 && oldKept ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(plainEntries("."), 1);
}

// Whatever size the file system claims, a read gets the whole file up to the limit:
// sizes about the read sizes, and a file of /proc that claims none at all.
TEST_F(InTempDir, ReadFileGetsEveryByteWhateverTheClaimedSize) {
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 65535u, 65536u, 65537u, 300001u}) {
        std::string text(size, ' ');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
        touchFile("data.bin", text);
        const std::vector<uint8_t> want(text.begin(), text.end());
        EXPECT_EQ(fs_.readFile("data.bin"), want) << size;
        for (std::size_t limit : {size, size + 1, size / 2}) {
            auto got = fs_.readFile("data.bin", limit);
            ASSERT_TRUE(got) << size;
            EXPECT_EQ(*got,
                      std::vector<uint8_t>(want.begin(), want.begin() + std::min(limit, size)))
                << size << " limit " << limit;
        }
    }
    // One claims no size, the other a page for a few bytes.
    for (const char* path : {"/proc/self/cmdline", "/sys/devices/system/cpu/online"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path, &st), 0);
        std::vector<uint8_t> direct;
        if (std::FILE* f = std::fopen(path, "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) direct.push_back(static_cast<uint8_t>(c));
            std::fclose(f);
        }
        ASSERT_FALSE(direct.empty());
        ASSERT_NE(static_cast<std::size_t>(st.st_size), direct.size()) << path;
        EXPECT_EQ(fs_.readFile(path), direct) << path;
    }
}

TEST_F(InTempDir, ReadsTakeRegularFilesOnlyAndSayWhy) {
    // A FIFO with a writer that stays, holding bytes enough for both reads to end on
    // (they would wait for more once past them).
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    const int writer = ::open("pipe", O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "0123456789abcdef", 16), 16);
    std::string why;
    EXPECT_FALSE(fs_.readFile("pipe", 8, &why));
    EXPECT_EQ(why, "not a regular file");
    std::string error;
    EXPECT_FALSE(readIndexedPng("pipe", &error));
    EXPECT_EQ(error, "pipe: not a regular file");
    ::close(writer);
    EXPECT_FALSE(fs_.readFile("/dev/zero", 8, &why));
    EXPECT_EQ(why, "not a regular file");
    ::mkdir("folder", 0755);
    EXPECT_FALSE(fs_.readFile("folder", 8, &why));
    EXPECT_EQ(why, "Is a directory");
    EXPECT_FALSE(fs_.readFile("missing", 8, &why));
    EXPECT_EQ(why, "No such file or directory");
}

TEST_F(InTempDir, SavesOfLongNamesReplaceThePairOrKeepItWhole) {
    REQUIRE_ROOT();
    // NAME.FRC may take all 255 bytes of a name: the save's own names must not need more,
    // and when the picture cannot be replaced the parameters, replaced first, come back.
    for (std::size_t length : {4, 240, 243, 244, 251}) {
        SCOPED_TRACE(length);
        const std::string frc = std::string(length, 'n') + ".FRC",
                          xpt = std::string(length, 'n') + ".XPT";
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> save = {
            {frc, bytes("new parameters")}, {xpt, bytes("new picture")}};
        touchFile(frc, "old parameters");
        touchFile(xpt, "old picture");
        ASSERT_TRUE(setImmutable(xpt, true));
        IoResult r = fs_.writeFilesAtomic(save);
        ASSERT_TRUE(setImmutable(xpt, false));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, xpt + ": Operation not permitted");
        EXPECT_EQ(contents(frc), "old parameters");
        EXPECT_EQ(contents(xpt), "old picture");
        EXPECT_EQ(names("."), (std::vector<std::string>{frc, xpt}));

        r = fs_.writeFilesAtomic(save);
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(contents(frc), "new parameters");
        EXPECT_EQ(contents(xpt), "new picture");
        EXPECT_EQ(names("."), (std::vector<std::string>{frc, xpt}));
        ::unlink(frc.c_str());
        ::unlink(xpt.c_str());
    }
}

TEST_F(InTempDir, ASaveThatCannotKeepABackupReplacesNothing) {
    REQUIRE_ROOT();
    // Pairs of root's in a folder everyone may write in, saved by nobody, who may replace
    // them but not link them. P's parameters only root may read, so nobody cannot copy
    // them either; P's picture cannot be replaced at all, so a save that went ahead
    // without a backup would lose the parameters when its second rename fails. Q's
    // files may be read: a copy serves as the backup and the save goes through.
    ::chmod(dir_.c_str(), 0755);
    ASSERT_EQ(::mkdir("shared", 0777), 0);
    ASSERT_EQ(::chmod("shared", 0777), 0);
    for (const char* pair : {"P", "Q"}) {
        touchFile(std::string("shared/") + pair + ".FRC", "old parameters");
        touchFile(std::string("shared/") + pair + ".XPT", "old picture");
    }
    ASSERT_EQ(::chmod("shared/P.FRC", 0600), 0);
    ASSERT_TRUE(setImmutable("shared/P.XPT", true));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        auto save = [this](const std::string& name) {
            const std::string path = dir_ + "/shared/" + name;
            return FileSystem().writeFilesAtomic(
                {{path + ".FRC", bytes("new parameters")}, {path + ".XPT", bytes("new picture")}});
        };
        ::_exit((save("P").ok ? 1 : 0) | (save("Q").ok ? 0 : 4));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(setImmutable("shared/P.XPT", false));
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed";
    EXPECT_EQ(WEXITSTATUS(status) & 3, 0) << "the save of P did not fail";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "the save of Q failed";
    EXPECT_EQ(contents("shared/P.FRC"), "old parameters");
    EXPECT_EQ(contents("shared/P.XPT"), "old picture");
    EXPECT_EQ(contents("shared/Q.FRC"), "new parameters");
    EXPECT_EQ(contents("shared/Q.XPT"), "new picture");
    EXPECT_EQ(names("shared"), (std::vector<std::string>{"P.FRC", "P.XPT", "Q.FRC", "Q.XPT"}));
}

TEST_F(InTempDir, WritesFollowLinksAndKeepThem) {
    ::mkdir("real", 0755);
    touchFile("real/old.png", "old");
    struct Case {
        std::string link, leadsTo, file;  // the link, what it holds, the file written
    };
    const Case cases[] = {
        {"REL.png", "real/old.png", "real/old.png"},
        {"CHAIN.png", "REL.png", "real/old.png"},             // a link to a link
        {"NEW.XPT", "real/new.xpt", "real/new.xpt"},          // a link to nothing yet
        {"ABS.png", dir_ + "/real/abs.png", "real/abs.png"},  // an absolute link
        {"real/UP.png", "../real/up.png", "real/up.png"},     // relative to the link's folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(::symlink(c.leadsTo.c_str(), c.link.c_str()), 0);
        IoResult r = fs_.writeFileAtomic(c.link, bytes("new " + c.link));
        ASSERT_TRUE(r.ok) << r.message;
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_symlink(c.link)) << "the link was replaced";
        EXPECT_EQ(std::filesystem::read_symlink(c.link, ec).string(), c.leadsTo);
        EXPECT_EQ(contents(c.file), "new " + c.link);
    }
    // A pair through a link: both written, the link kept, nothing left beside either.
    ASSERT_EQ(::symlink("real/pair.frc", "PAIR.FRC"), 0);
    IoResult r = fs_.writeFilesAtomic({{"PAIR.FRC", bytes("p")}, {"PAIR.XPT", bytes("x")}});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(std::filesystem::is_symlink("PAIR.FRC"));
    EXPECT_EQ(contents("real/pair.frc"), "p");
    EXPECT_EQ(contents("PAIR.XPT"), "x");
    EXPECT_EQ(names("."), (std::vector<std::string>{"ABS.png", "CHAIN.png", "NEW.XPT", "PAIR.FRC",
                                                    "PAIR.XPT", "REL.png", "real"}));
    EXPECT_EQ(names("real"), (std::vector<std::string>{"UP.png", "abs.png", "new.xpt", "old.png",
                                                       "pair.frc", "up.png"}));
}

TEST_F(InTempDir, WhatIsNotARegularFileIsWrittenInPlace) {
    REQUIRE_ROOT();
    // A FIFO with a reader receives the bytes; one without a reader is an error, not a wait.
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    IoResult r = fs_.writeFileAtomic("pipe", bytes("through"));
    ASSERT_TRUE(r.ok) << r.message;
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    ::close(reader);
    r = fs_.writeFileAtomic("pipe", bytes("nobody reads"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "pipe: No such device or address");
    // A device of its own, like /dev/null: written, and still a device; also as one of a
    // pair, and through a link.
    ASSERT_EQ(::mknod("null", S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::symlink("null", "to-null"), 0);
    r = fs_.writeFileAtomic("null", bytes("gone"));
    EXPECT_TRUE(r.ok) << r.message;
    r = fs_.writeFilesAtomic({{"PAIR.FRC", bytes("p")}, {"to-null", bytes("gone")}});
    EXPECT_TRUE(r.ok) << r.message;
    struct stat st {};
    ASSERT_EQ(::lstat("pipe", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat("null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    EXPECT_TRUE(std::filesystem::is_symlink("to-null"));
    EXPECT_EQ(contents("PAIR.FRC"), "p");
    EXPECT_EQ(names("."), (std::vector<std::string>{"PAIR.FRC", "null", "pipe", "to-null"}));
}

// --- writes cut short ---

const std::vector<std::pair<std::string, std::vector<uint8_t>>> kNewPair = {
    {"P.FRC", bytes("new parameters")}, {"P.XPT", bytes("new picture")}};

// A child that saves the new pair and is sent `signal` at `step`; the signal that ended it.
int interruptedSave(WriteStep step, int signal) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        FileSystem fs;
        fs.atWriteStep = [&](WriteStep at) {
            if (at == step) ::kill(::getpid(), signal);
        };
        fs.writeFilesAtomic(kNewPair);
        ::_exit(0);
    }
    return endingSignal(pid);
}

TEST_F(InTempDir, ASaveCutShortIsFinishedOrUndoneByTheNextLoad) {
    REQUIRE_ROOT();
    struct Case {
        WriteStep step;
        int signal;
        bool pictureFixed;  // the picture cannot be replaced: the save undoes itself
        bool leavesFiles;   // what the signal leaves for the load to put right
        const char* frc;
        const char* xpt;
    };
    const Case cases[] = {
        {WriteStep::Written, SIGKILL, false, true, "old parameters", "old picture"},
        {WriteStep::Replaced, SIGKILL, false, true, "new parameters", "new picture"},
        {WriteStep::Undoing, SIGKILL, true, true, "old parameters", "old picture"},
        // The handler removes what is not yet committed, and leaves the rest to the journal.
        {WriteStep::Written, SIGTERM, false, false, "old parameters", "old picture"},
        {WriteStep::Written, SIGINT, false, false, "old parameters", "old picture"},
        {WriteStep::Written, SIGHUP, false, false, "old parameters", "old picture"},
        {WriteStep::Replaced, SIGTERM, false, true, "new parameters", "new picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "step " << static_cast<int>(c.step) << ", signal " << c.signal);
        touchFile("P.FRC", "old parameters");
        touchFile("P.XPT", "old picture");
        if (c.pictureFixed) {
            ASSERT_TRUE(setImmutable("P.XPT", true));
        }
        EXPECT_EQ(interruptedSave(c.step, c.signal), c.signal);
        if (c.pictureFixed) {
            ASSERT_TRUE(setImmutable("P.XPT", false));
        }
        EXPECT_EQ(names(".").size() > 2, c.leavesFiles) << ::testing::PrintToString(names("."));
        fs_.settleInterruptedWrite("P.FRC");
        EXPECT_EQ(contents("P.FRC"), c.frc);
        EXPECT_EQ(contents("P.XPT"), c.xpt);
        EXPECT_EQ(names("."), (std::vector<std::string>{"P.FRC", "P.XPT"}));
    }
}

TEST_F(InTempDir, TheNextSaveOfANameClearsWhatAnInterruptedOneLeft) {
    for (WriteStep step : {WriteStep::Written, WriteStep::Replaced}) {
        SCOPED_TRACE(static_cast<int>(step));
        touchFile("P.FRC", "old parameters");
        touchFile("P.XPT", "old picture");
        EXPECT_EQ(interruptedSave(step, SIGKILL), SIGKILL);
        IoResult r = fs_.writeFilesAtomic(
            {{"P.FRC", bytes("later parameters")}, {"P.XPT", bytes("later picture")}});
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(contents("P.FRC"), "later parameters");
        EXPECT_EQ(contents("P.XPT"), "later picture");
        EXPECT_EQ(names("."), (std::vector<std::string>{"P.FRC", "P.XPT"}));
    }
}

TEST_F(InTempDir, FinishingAnInterruptedSaveNeverOverwritesALaterWrite) {
    // Killed after its first rename; the picture is then written alone (a batch render
    // with --xpt), which does not know of the pair's journal.
    touchFile("P.FRC", "old parameters");
    touchFile("P.XPT", "old picture");
    EXPECT_EQ(interruptedSave(WriteStep::Replaced, SIGKILL), SIGKILL);
    ASSERT_TRUE(fs_.writeFileAtomic("P.XPT", bytes("later picture")).ok);
    fs_.settleInterruptedWrite("P.FRC");
    EXPECT_EQ(contents("P.FRC"), "new parameters");
    EXPECT_EQ(contents("P.XPT"), "later picture");
    EXPECT_EQ(names("."), (std::vector<std::string>{"P.FRC", "P.XPT"}));
}

TEST_F(InTempDir, ADamagedJournalNeverTouchesTheRealNames) {
    // What an interrupted save left, with its journal cut short at every length and
    // marked with every stage: settling it reads nothing beyond it and leaves the pair.
    touchFile("P.FRC", "old parameters");
    touchFile("P.XPT", "old picture");
    EXPECT_EQ(interruptedSave(WriteStep::Written, SIGKILL), SIGKILL);
    std::string journal;
    for (const std::string& name : names("."))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jnl") == 0) journal = name;
    ASSERT_FALSE(journal.empty()) << ::testing::PrintToString(names("."));
    const std::string whole = contents(journal);
    for (char stage : {'C', 'U', 'W', 'x'})
        for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
            std::string damaged = whole.substr(0, cut);
            if (!damaged.empty()) damaged[0] = stage;
            touchFile(journal, damaged);
            fs_.settleInterruptedWrite("P.FRC");
            ASSERT_EQ(contents("P.FRC"), "old parameters") << stage << " " << cut;
            ASSERT_EQ(contents("P.XPT"), "old picture") << stage << " " << cut;
        }
}

TEST_F(InTempDir, ASaveThatIsStillRunningIsNotTakenForALeftover) {
    touchFile("P.FRC", "old parameters");
    touchFile("P.XPT", "old picture");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileSystem fs;
        fs.atWriteStep = [&](WriteStep at) {
            if (at != WriteStep::Written) return;
            if (::write(ready[1], "!", 1) != 1) ::_exit(2);
            for (;;) ::pause();  // held here until killed
        };
        fs.writeFilesAtomic(kNewPair);
        ::_exit(0);
    }
    ::close(ready[1]);  // a child that ends without reaching the step ends the read
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child did not stop in its save";
    const std::vector<std::string> during = names(".");
    fs_.settleInterruptedWrite("P.FRC");
    EXPECT_EQ(names("."), during) << "a load removed the files of a save in progress";
    IoResult r = fs_.writeFilesAtomic({{"P.FRC", bytes("x")}, {"P.XPT", bytes("y")}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "P.FRC: Device or resource busy");
    EXPECT_EQ(names("."), during);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(endingSignal(pid), SIGKILL);
    ::close(ready[0]);
    fs_.settleInterruptedWrite("P.FRC");
    EXPECT_EQ(contents("P.FRC"), "old parameters");
    EXPECT_EQ(contents("P.XPT"), "old picture");
    EXPECT_EQ(names("."), (std::vector<std::string>{"P.FRC", "P.XPT"}));
}

}  // namespace
}  // namespace vesper

// Files and folders: patterns, listings, reads with a limit, atomic writes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/files.h"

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
    }
    void TearDown() override {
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

TEST(Patterns, MatchWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.FRC", "spiral.frc", true},  {"*.FRC", "SPIRAL.FRC", true},
        {"*.FRC", "spiral.frcx", false}, {"*.FRC", "frc", false},
        {"*.*", "src", true},           {"*.*", "a.b.c", true},
        {"*.*", ".", true},             {"?.FRC", "a.frc", true},
        {"?.FRC", "ab.frc", false},     {"A*B*C", "aXXbYYc", true},
        {"A*B*C", "aXXbYY", false},     {"*", "", true},
        {"", "x", false},               {"SPIRAL.*", "spiral", true},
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

}  // namespace
}  // namespace vesper

// Names that are not regular files, given to the batch commands. What they read must be
// a regular file: a FIFO would be waited on for ever, a device read to its limit. What
// they write goes through a symbolic link to the file it leads to, and into a device or
// FIFO as it is, never replacing the link or the device by a file of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "child.h"
#include "files/xpaint.h"
#include "platform/pngio.h"
#include "scratch.h"

using namespace robust;
namespace fs = std::filesystem;

namespace {

const char* kParameters =
    "1\r\n80\r\n1\r\n0\r\n0\r\n0\r\n0\r\n-2\r\n2\r\n"
    "-2\r\n2\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n";

ChildResult runIn(const fs::path& work, std::vector<std::string> args) {
    ChildOptions o;
    o.args = {VESPERLYN_EXE};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.workDir = work.string();
    o.timeLimitSeconds = 30;
    return runChild(o);
}

bool isCharDevice(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

TEST(SpecialFiles, BatchCommandsReadOnlyRegularFiles) {
    const fs::path work = scratchFolder();
    ASSERT_EQ(::mkfifo((work / "X.FRC").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((work / "IN.XPT").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"render", "X.FRC", "--png", "out.png"}, "vesperlyn render: X.FRC: not a regular file\n"},
        {{"render", "/dev/zero", "--png", "out.png"},
         "vesperlyn render: /dev/zero: not a regular file\n"},
        {{"convert", "IN.XPT", "out.png"}, "vesperlyn convert: IN.XPT: not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ChildResult r = runIn(work, c.args);
        EXPECT_FALSE(r.timedOut) << "waited on the FIFO";
        EXPECT_EQ(r.exitCode, 2) << r.describe();
        EXPECT_EQ(r.err, c.error);
    }
    EXPECT_EQ(listing(work), (std::vector<std::string>{"IN.XPT", "X.FRC"}));
}

TEST(SpecialFiles, BatchOutputsGoThroughLinksAndIntoDevices) {
    ASSERT_EQ(::geteuid(), 0u) << "making a device needs root";
    const fs::path work = scratchFolder();
    writeText(work / "M.FRC", kParameters);
    fs::create_directories(work / "real");
    writeText(work / "real" / "pic.xpt", "old picture");
    ASSERT_EQ(::mknod((work / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)),
              0);                                                // as /dev/null
    fs::create_symlink("real/pic.xpt", work / "PIC.XPT");        // an existing picture
    fs::create_symlink("real/pic.png", work / "PIC.png");        // nothing there yet
    fs::create_symlink("real/poster.png", work / "POSTER.png");  // a poster's own writer
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", "M.FRC", "--png", "null", "--xpt", "PIC.XPT",
                                   "--quiet"},
          {"render", "M.FRC", "--png", "PIC.png", "--xpt", "null", "--quiet"},
          {"render", "M.FRC", "--size", "64x48", "--png", "POSTER.png", "--quiet"},
          {"convert", "PIC.XPT", "null"}}) {
        SCOPED_TRACE(args[0] + " " + args[2] + " " + args.back());
        const ChildResult r = runIn(work, args);
        EXPECT_EQ(r.exitCode, 0) << r.describe() << "\n" << r.err;
    }
    EXPECT_TRUE(isCharDevice(work / "null")) << "the device was replaced by a file";
    for (const char* link : {"PIC.XPT", "PIC.png", "POSTER.png"})
        EXPECT_TRUE(fs::is_symlink(work / link)) << link;
    EXPECT_TRUE(vesper::isXPaint(readBytes(work / "real" / "pic.xpt")));
    std::string error;
    auto picture = vesper::readIndexedPng((work / "real" / "pic.png").string(), &error);
    auto poster = vesper::readIndexedPng((work / "real" / "poster.png").string(), &error);
    ASSERT_TRUE(picture && poster) << error;
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(poster->width, 64);
    EXPECT_EQ(poster->height, 48);
    EXPECT_EQ(listing(work), (std::vector<std::string>{"M.FRC", "PIC.XPT", "PIC.png", "POSTER.png",
                                                       "null", "real"}));
    EXPECT_EQ(listing(work / "real"),
              (std::vector<std::string>{"pic.png", "pic.xpt", "poster.png"}));
}

// A render ends the process without taking down its engine and screen: what it printed
// through a pipe and the files it wrote must be there whole all the same, with the exit
// code it gave.
TEST(SpecialFiles, RenderEndsWithItsOutputWhole) {
    const fs::path work = scratchFolder();
    writeText(work / "M.FRC", kParameters);
    const ChildResult ok =
        runIn(work, {"render", "M.FRC", "--png", "P.png", "--xpt", "P.XPT", "--threads", "3"});
    ASSERT_EQ(ok.exitCode, 0) << ok.describe() << "\n" << ok.err;
    EXPECT_EQ(ok.out.rfind("Elapsed time: ", 0), 0u) << ok.out;
    EXPECT_EQ(ok.out.back(), '\n');
    std::string error;
    const auto picture = vesper::readIndexedPng((work / "P.png").string(), &error);
    ASSERT_TRUE(picture) << error;
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 200);
    EXPECT_TRUE(vesper::isXPaint(readBytes(work / "P.XPT")));
}

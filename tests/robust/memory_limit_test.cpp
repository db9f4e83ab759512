// Running short of memory: the program runs under a lowered address-space limit, and input
// that asks for more than the limit leaves must end in a one-line message and exit code 2,
// never in an abort; threads the system cannot start must not end the run either.
#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "scratch.h"

using namespace robust;
namespace fs = std::filesystem;

namespace {

constexpr const char* kParams =
    "1\r\n80\r\n1\r\n0\r\n0\r\n0\r\n0\r\n-2\r\n2\r\n"
    "-2\r\n2\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n";

// AddressSanitizer maps its shadow memory at start-up, which no address-space limit
// leaves room for, and its allocator ends the process where the plain one throws.
bool sanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

ChildResult runLimited(const fs::path& work, std::vector<std::string> args, long megabytes) {
    ChildOptions o;
    o.args = std::move(args);
    o.args.insert(o.args.begin(), VESPERLYN_EXE);
    o.workDir = work.string();
    o.addressSpaceLimit = megabytes << 20;
    return runChild(o);
}

}  // namespace

TEST(MemoryLimit, InputTooLargeForMemoryEndsWithAMessage) {
    if (sanitizerBuild())
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    const fs::path work = scratchFolder();
    writeText(work / "M.FRC", kParams);
    // A key script of 16 million keys takes far more memory as key records than as text.
    writeText(work / "BIG.KEY", std::string(16'000'000, 'a'));
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> files;  // what the folder holds afterwards
    };
    const Case cases[] = {
        // A 16384x16384 poster needs 256 MB for its pixels alone.
        {{"render", "M.FRC", "--size", "16384x16384", "--png", "big.png", "--quiet"},
         "vesperlyn render: not enough memory\n",
         {"BIG.KEY", "M.FRC"}},
        {{"--headless", "--keys-file", "BIG.KEY", "--timeout", "0"},
         "vesperlyn: not enough memory\n",
         {"BIG.KEY", "M.FRC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ChildResult r = runLimited(work, c.args, 200);
        EXPECT_EQ(r.exitCode, 2) << r.describe() << "\n" << r.err;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(listing(work), c.files);
    }
}

TEST(MemoryLimit, ThreadsThatCannotStartLeaveTheRestToDoTheWork) {
    if (sanitizerBuild())
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    const fs::path work = scratchFolder();
    writeText(work / "M.FRC", kParams);
    // Each thread's stack takes megabytes of address space: a few fit under the limit,
    // thousands do not. The picture itself needs 4 MB, and comes out as one thread makes it.
    const std::vector<std::string> render = {"render",    "M.FRC",   "--size",
                                             "2000x2000", "--quiet", "--png"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = render;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const ChildResult r = runLimited(work, with({"many.png", "--threads", "4096"}), 100);
    EXPECT_EQ(r.exitCode, 0) << r.describe() << "\n" << r.err;
    const ChildResult one = runLimited(work, with({"one.png", "--threads", "1"}), 100);
    ASSERT_EQ(one.exitCode, 0) << one.describe() << "\n" << one.err;
    EXPECT_EQ(readBytes(work / "many.png"), readBytes(work / "one.png"));
}

#include "platform/headless/headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using vesper::HeadlessHost;
using vesper::HeadlessOptions;
using vesper::SessionEnd;

namespace {

fs::path freshDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() /
                         ("vesperlyn-headless-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

std::unique_ptr<HeadlessHost> makeHost(vesper::Video& video, HeadlessOptions options) {
    std::string error;
    auto host = HeadlessHost::create(video, options, &error);
    EXPECT_NE(host, nullptr) << error;
    return host;
}

int exitCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SessionEnd& end) {
        return end.exitCode;
    }
    return -1;
}

}  // namespace

TEST(HeadlessHost, ScriptRunningOutEndsTheRunWithFour) {
    vesper::Video video;
    HeadlessOptions options;
    options.keys = "a{Up}";
    auto host = makeHost(video, options);
    EXPECT_FALSE(host->keyPressed());
    EXPECT_EQ(host->readKey(), 'a');
    EXPECT_EQ(host->readKey(), 0);
    EXPECT_EQ(host->readKey(), 72);
    EXPECT_EQ(exitCodeOf([&] { host->readKey(); }), 4);
    EXPECT_FALSE(host->keyPressed());  // polling an empty script only answers false
}

TEST(HeadlessHost, BadScriptOrShotsFolderIsRefusedWithAMessage) {
    vesper::Video video;
    HeadlessOptions options;
    options.keys = "{Nope}";
    std::string error;
    EXPECT_EQ(HeadlessHost::create(video, options, &error), nullptr);
    EXPECT_NE(error.find("{Nope}"), std::string::npos) << error;

    const fs::path dir = freshDir("notafolder");
    fs::create_directories(dir);
    std::ofstream(dir / "file") << "x";
    options.keys = "";
    options.shotsDir = (dir / "file").string();
    error.clear();
    EXPECT_EQ(HeadlessHost::create(video, options, &error), nullptr);
    EXPECT_NE(error.find("shots folder"), std::string::npos) << error;
    fs::remove_all(dir);
}

TEST(HeadlessHost, VirtualClockMovesOnlyWithDelays) {
    vesper::Video video;
    auto host = makeHost(video, HeadlessOptions{});
    EXPECT_EQ(host->tickCount(), 0u);
    EXPECT_EQ(host->clockSeed(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // wall time does not count
    EXPECT_EQ(host->tickCount(), 0u);
    const auto before = std::chrono::steady_clock::now();
    host->delayMs(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(host->tickCount(), 182u);  // 18.2 ticks a second
    host->delayMs(-5);                   // a negative delay is no delay
    host->delayMs(55);
    EXPECT_EQ(host->tickCount(), 183u);
    EXPECT_EQ(host->clockSeed(), 10055u);
    EXPECT_EQ(host->mouseReset(), 0);
}

TEST(HeadlessHost, ShotsAtTheNextBlockAndFinalAtTheEnd) {
    vesper::Video video;
    const fs::path dir = freshDir("shots") / "made";  // made on demand, parents too
    HeadlessOptions options;
    options.keys = "{shot first}x";
    options.shotsDir = dir.string();
    auto host = makeHost(video, options);
    video.writeText("HELLO");
    EXPECT_FALSE(host->keyPressed());
    EXPECT_FALSE(fs::exists(dir / "first.txt"));  // a poll is not a block
    EXPECT_EQ(host->readKey(), 'x');
    video.writeText(" AGAIN");
    EXPECT_EQ(exitCodeOf([&] { host->readKey(); }), 4);
    host->finish(4);
    EXPECT_FALSE(host->shotFailed());
    std::ifstream first(dir / "first.txt");
    std::string row;
    std::getline(first, row);
    EXPECT_EQ(row.substr(0, 5), "HELLO");
    EXPECT_EQ(row.find("AGAIN"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "first.png"));
    std::ifstream final(dir / "final.txt");
    std::getline(final, row);
    EXPECT_EQ(row.substr(0, 11), "HELLO AGAIN");
    fs::remove_all(dir.parent_path());
}

TEST(HeadlessHost, NoProgressEndsTheRunWithThree) {
    vesper::Video video;
    HeadlessOptions options;
    options.timeoutSeconds = 1;
    auto host = makeHost(video, options);
    // Polls are progress: a program that keeps polling is working.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1300))
        EXPECT_FALSE(host->keyPressed());
    // Delays and the clock are not: a program that only waits is stuck.
    const int code = exitCodeOf([&] {
        for (;;) {
            host->delayMs(10);
            host->tickCount();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(code, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3200));
}

TEST(HeadlessHost, WaitingByPollingForAKeyNoPollCanSeeEndsTheRun) {
    // A loop that polls and delays until a key comes, as palette cycling does.
    const auto waitLoop = [](HeadlessHost& host) {
        return exitCodeOf([&] {
            for (int step = 0; step < 1000000; ++step) {
                if (host.keyPressed()) {
                    host.readKey();
                    step = 0;
                }
                host.delayMs(20);
            }
        });
    };
    const struct {
        const char* keys;
        int exitCode;
        uint64_t endMs;  // the program's clock when the run ended
    } cases[] = {
        {"", 4, 2020},                           // nothing left: waiting for a key that never comes
        {"x", 3, 2020},                          // a plain key is typed only at a blocking read
        {"{after 100}x", 4, 4020},               // reached by the polls, then nothing left
        {"{after 100}x{after 10}y z", 3, 4240},  // y: 10 empty polls, 11 steps after x
    };
    for (const auto& c : cases) {
        vesper::Video video;
        HeadlessOptions options;
        options.keys = c.keys;
        options.timeoutSeconds = 2;
        auto host = makeHost(video, options);
        EXPECT_EQ(waitLoop(*host), c.exitCode) << c.keys;
        // It ends at the first step beyond the timeout after the last key reached it.
        EXPECT_EQ(host->clockSeed(), c.endMs) << c.keys;
    }

    // Time spent in delays while the keys keep coming is no reason to end.
    vesper::Video video;
    HeadlessOptions options;
    std::string keys;
    for (int i = 0; i < 50; ++i) keys += "{after 80}k";
    options.keys = keys;
    options.timeoutSeconds = 2;
    auto host = makeHost(video, options);
    EXPECT_EQ(waitLoop(*host), 4);
    // 80 steps to the first key, 81 to each later one (the step that read the last), the end.
    EXPECT_EQ(host->clockSeed(), 80u * 20 + 49u * 81 * 20 + 2020);
}

TEST(HeadlessHost, MouseTokensNeedTheMouseAndShotsKeepTheTitle) {
    vesper::Video video;
    HeadlessOptions options;
    options.keys = "a{click 1 2}";
    std::string error;
    EXPECT_EQ(HeadlessHost::create(video, options, &error), nullptr);
    EXPECT_NE(error.find("--mouse"), std::string::npos) << error;

    const fs::path dir = freshDir("title");
    options.mouse = true;
    options.keys = "{shot untitled}a{shot named}{click 1 2}";
    options.shotsDir = dir.string();
    auto host = makeHost(video, options);
    EXPECT_EQ(host->mouseReset(), 2);
    EXPECT_EQ(host->readKey(), 'a');
    EXPECT_FALSE(fs::exists(dir / "untitled.title")) << "no title before the program sets one";
    host->setTitle("Vesperlyn - somewhere");
    const vesper::InputEvent press = host->readInput();
    EXPECT_TRUE(press.isMouse);
    EXPECT_EQ(press.mouse.x, 1);
    std::ifstream title(dir / "named.title");
    std::string line;
    std::getline(title, line);
    EXPECT_EQ(line, "Vesperlyn - somewhere");
    fs::remove_all(dir);
}

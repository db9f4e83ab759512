// Palette loading, rotation, random palettes and the cycling loop, on the in-memory
// display with a scripted keyboard and a virtual clock.
#include "palette/palette.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/files.h"
#include "test_host.h"

namespace vesper {
namespace {

using test::extended;
using test::key;
using test::TestHost;

constexpr int kMode640x480x16 = 18, kMode320x200x256 = 19, kModeHercules = 8, kMode320x200x16 = 13,
              kMode640x350x16 = 16;

// Red sits in the lowest byte, green in the next and blue in the third, so rgb(6, 1, 5) is 6 + 256
// + 327680 = 327942. Each argument must lie in 0..255, or it spills into its neighbour's byte.
ColourValue rgb(int r, int g, int b) { return static_cast<ColourValue>(r + 256 * g + 65536 * b); }
int red(ColourValue v) { return static_cast<int>(v & 0xFF); }
int green(ColourValue v) { return static_cast<int>((v >> 8) & 0xFF); }
int blue(ColourValue v) { return static_cast<int>((v >> 16) & 0xFF); }

// Every entry different, every component a valid 6-bit intensity.
PaletteTable distinctPalette() {
    PaletteTable t{};
    // The low six bits of i go to red and the top two to green, so no two entries match: entry 70
    // has red 6 and green 1. The constant blue of 5 keeps every entry from being black and from
    // passing for part of a sweep in sweptComponent.
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = rgb(i & 63, i >> 6, 5);
    return t;
}

struct Rig {
    explicit Rig(int mode, Adapter adapter = Adapter::Vga) : video(adapter), pc{video, host, {}} {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor; a refused mode is reported and the test runs on.
        EXPECT_NE(video.setVideoMode(mode), 0);
    }
    Video video;
    TestHost host;
    // Built from the two members above, so it has to stay declared after them: members are
    // initialised in declaration order.
    Pc pc;
};

// Index of the start colour now shown at entry 1: the net forward rotation.
int offsetOf(const PaletteTable& shown, const PaletteTable& start, int n) {
    // A forward turn by off brings start[1 + off] to entry 1. The ring has n - 1 places, so for 16
    // colours the answer runs from 0 to 14. This relies on the colours of start being distinct.
    for (int off = 0; off < n - 1; ++off)
        if (shown[1] == start[static_cast<std::size_t>(1 + off)]) return off;
    // Entry 1 shows a colour from outside the ring.
    return -1;
}

TEST(PaletteLoad, ReadGivesTheDisplayedColoursAndLeavesTheDisplayAlone) {
    for (Adapter adapter : {Adapter::Vga, Adapter::Ega}) {
        Rig rig(kMode640x350x16, adapter);
        const PaletteTable before = rig.video.palette();
        PaletteTable table;
        // A marker no display colour can equal: its components are far above the 6-bit maximum of
        // 63, so an entry that readPalette writes cannot be mistaken for an untouched one.
        table.fill(0xABCDEFu);
        readPalette(rig.video, table);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(table[i], before[i]) << i;
        EXPECT_EQ(table[16], 0xABCDEFu) << "entries past the mode's colours are not written";
        EXPECT_EQ(rig.video.palette(), before);
    }
}

TEST(PaletteLoad, VgaTakesTheWholeTableInRedGreenBlueOrder) {
    Rig rig(kMode320x200x256);
    const PaletteTable table = distinctPalette();
    setPalette(rig.video, table);
    EXPECT_EQ(rig.video.palette(), table);
    EXPECT_EQ(rig.video.palette()[70], rgb(6, 1, 5));
}

TEST(PaletteRotate, ForwardAndBackwardMoveTheRingOfEntriesOneToNMinusOne) {
    const PaletteTable start = distinctPalette();
    PaletteTable t = start;
    rotatePalette(t, 16, true);
    EXPECT_EQ(t[0], start[0]);
    for (int i = 1; i < 15; ++i) EXPECT_EQ(t[i], start[i + 1]) << i;
    EXPECT_EQ(t[15], start[1]);
    EXPECT_EQ(t[16], start[16]);

    t = start;
    rotatePalette(t, 16, false);
    EXPECT_EQ(t[0], start[0]);
    EXPECT_EQ(t[1], start[15]);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(t[i], start[i - 1]) << i;

    // One step forward undoes the step backward just made, the wrap between entries 1 and 15
    // included.
    rotatePalette(t, 16, true);
    EXPECT_EQ(t, start);

    t = start;
    rotatePalette(t, 256, false);
    EXPECT_EQ(t[1], start[255]);
    EXPECT_EQ(t[255], start[254]);

    // With so few colours the ring 1..n-1 holds one entry at most, so there is nothing to move and
    // entry 1 must not be touched.
    for (int n : {0, 1, 2}) {
        t = start;
        rotatePalette(t, n, true);
        EXPECT_EQ(t, start) << n << " colours";
    }
}

// Entries first..last step one component by one with the other two at 0 or 63.
// Returns the component, or -1 when the entries are no sweep.
int sweptComponent(const PaletteTable& t, int first, int last) {
    // The first two entries settle which component moves and in which direction, so last must be
    // greater than first.
    const int comps[2][3] = {{red(t[first]), green(t[first]), blue(t[first])},
                             {red(t[first + 1]), green(t[first + 1]), blue(t[first + 1])}};
    int c = -1;
    // If several components differ, the last one wins here; the loop below then rejects the table,
    // since the others have left their starting value.
    for (int j = 0; j < 3; ++j)
        if (comps[0][j] != comps[1][j]) c = j;
    if (c < 0) return -1;
    const int delta = comps[1][c] - comps[0][c];
    if (delta != 1 && delta != -1) return -1;
    for (int i = first; i <= last; ++i) {
        const int v[3] = {red(t[i]), green(t[i]), blue(t[i])};
        for (int j = 0; j < 3; ++j) {
            if (j == c) {
                if (v[j] != comps[0][c] + delta * (i - first)) return -1;
            } else if ((v[j] != 0 && v[j] != 63) || v[j] != comps[0][j]) {
                return -1;
            }
        }
    }
    return c;
}

TEST(RandomPalette, SixteenColoursAreOneRampFromBlack) {
    TestHost host;
    std::set<int> primaries;
    for (uint64_t seed = 0; seed < 40; ++seed) {
        host.seed = seed * 7919;
        PaletteTable t = distinctPalette();
        randomPalette(host, 16, t);
        EXPECT_EQ(t[0], distinctPalette()[0]) << "entry 0 is never replaced";
        EXPECT_EQ(t[16], distinctPalette()[16]);
        EXPECT_EQ(t[1], 0u);
        const int c = sweptComponent(t, 1, 15);
        ASSERT_GE(c, 0) << "seed " << seed;
        // The ramp starts at 0 in entry 1 and rises by one per entry, so entry 15 holds 14.
        EXPECT_EQ((t[15] >> (8 * c)) & 0xFF, 14u);
        primaries.insert(c);
    }
    EXPECT_EQ(primaries.size(), 3u) << "the clock picks every primary now and then";
}

TEST(RandomPalette, TwoHundredFiftySixColoursAreFiveSweepsAlongTheCubeEdges) {
    TestHost host;
    for (uint64_t seed = 0; seed < 40; ++seed) {
        host.seed = seed * 104729;
        PaletteTable t{};
        randomPalette(host, 256, t);
        EXPECT_EQ(t[1], 0u);
        // Four sweeps of 63 entries fill 1..252, and the fifth is cut off after three entries by
        // the end of the table.
        const int ranges[5][2] = {{1, 63}, {64, 126}, {127, 189}, {190, 252}, {253, 255}};
        for (int s = 0; s < 5; ++s) {
            const auto [first, last] = ranges[s];
            const int c = sweptComponent(t, first, last);
            ASSERT_GE(c, 0) << "seed " << seed << " sweep " << s;
            // A sweep starts where the last one left its component: 63 past its last entry.
            if (s > 0) {
                const ColourValue prev = t[first - 1];
                const int prevC = sweptComponent(t, ranges[s - 1][0], ranges[s - 1][1]);
                // A full edge has 64 levels but a sweep only 63 entries, so the final level first
                // appears in the next sweep. A rising sweep ends on 62 and continues from 63; a
                // falling one ends on 1 and continues from 0.
                const int endValue = ((prev >> (8 * prevC)) & 0xFF) == 62 ? 63 : 0;
                ColourValue expected = prev & ~(0xFFu << (8 * prevC));
                expected |= static_cast<ColourValue>(endValue) << (8 * prevC);
                EXPECT_EQ(t[first], expected) << "seed " << seed << " sweep " << s;
            }
        }
    }
}

TEST(RandomPalette, SmallColourCountsKeepTheStartOfTheFirstSweep) {
    TestHost host;
    PaletteTable t = distinctPalette();
    // Two colours leave only entry 1 to replace, and that is the black the first sweep starts
    // from.
    randomPalette(host, 2, t);
    EXPECT_EQ(t[1], 0u);
    EXPECT_EQ(t[2], distinctPalette()[2]);
    randomPalette(host, 4, t);
    EXPECT_GE(sweptComponent(t, 1, 3), 0);
    EXPECT_EQ(t[4], distinctPalette()[4]);
}

// Runs cycling on a 16-colour screen with distinct colours, recording the net rotation
// shown at each step.
struct CycleRun {
    explicit CycleRun(int mode = kMode640x480x16) : rig(mode) {
        setPalette(rig.video, distinctPalette());
        // Read back from the display, so later comparisons are with what it really holds.
        start = rig.video.palette();
        // The hook keeps a pointer to this object, so a CycleRun must not be copied or moved. It
        // runs at each delay, which gives one recorded palette per step.
        rig.host.onDelay = [this] { shown.push_back(rig.video.palette()); };
    }
    std::vector<int> offsets(int n) const {
        std::vector<int> out;
        for (const PaletteTable& p : shown) out.push_back(offsetOf(p, start, n));
        return out;
    }
    Rig rig;
    PaletteTable start;
    std::vector<PaletteTable> shown;
    uint8_t lastKey = 0;
};

TEST(CyclePalette, SpaceReversesAndSpaceAgainRestoresTheDirection) {
    CycleRun run;
    run.rig.host.add(key(' ', 3));
    run.rig.host.add(key(' ', 3));
    run.rig.host.add(key('x', 2));
    cyclePalette(run.rig.pc, run.lastKey);
    // Each step is followed by one poll. The first space is found at the fourth poll, after
    // offsets 1 to 4; the second four steps later, back at 0; the x at the third poll after that.
    // That makes 4 + 4 + 3 = 11 steps.
    EXPECT_EQ(run.offsets(16), (std::vector<int>{1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3}));
    EXPECT_EQ(run.rig.host.clockMs, 11u * 20u) << "20 ms a step";
    EXPECT_EQ(run.rig.video.palette(), run.start);
    EXPECT_EQ(run.lastKey, 'X');
}

TEST(CyclePalette, TwoColoursChangeNothingButStillWaitForTheStopKey) {
    Rig rig(kModeHercules, Adapter::Hercules);
    const PaletteTable start = rig.video.palette();
    int steps = 0;
    rig.host.onDelay = [&] {
        ++steps;
        EXPECT_EQ(rig.video.palette(), start);
    };
    rig.host.add(key('q', 5));
    uint8_t lastKey = 0;
    cyclePalette(rig.pc, lastKey);
    // Five empty polls and the one that finds the key, with a step before each.
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(lastKey, 'Q');
}

TEST(CyclePalette, EnterDrawsARandomPaletteAndTheOldOneReturnsAtTheEnd) {
    for (Adapter adapter : {Adapter::Vga, Adapter::Ega}) {
        Rig rig(kMode320x200x16, adapter);
        const PaletteTable start = rig.video.palette();
        std::vector<PaletteTable> shown;
        rig.host.onDelay = [&] { shown.push_back(rig.video.palette()); };
        rig.host.add(key(13, 2));
        rig.host.add(key(13, 0));
        rig.host.add(key(27, 0));
        uint8_t lastKey = 0;
        cyclePalette(rig.pc, lastKey);
        // Three steps until the first Enter, one until the second and one until Esc. So
        // shown[0..2] are turns of the old palette, shown[3] belongs to the first random one and
        // shown[4] to the second.
        ASSERT_EQ(shown.size(), 5u);
        // The ramp is checked on VGA only, as an EGA has too few levels per component to show
        // single steps of it.
        if (adapter == Adapter::Vga) {
            // Rotated once after the walk: the ramp sits in 1..14 after its black at 15.
            EXPECT_EQ(shown[3][15], 0u);
            EXPECT_GE(sweptComponent(shown[3], 1, 14), 0);
        }
        EXPECT_NE(shown[3], shown[2]);
        EXPECT_EQ(shown[4][0], start[0]) << "the background never moves";
        EXPECT_EQ(rig.video.palette(), start);
        EXPECT_EQ(lastKey, 27);
    }
}

TEST(CyclePalette, StopKeyAndTypedAheadKeysLeaveTheRightLastKey) {
    struct Case {
        const char* name;
        std::vector<ScriptItem> strokes;
        uint8_t lastKey;
    };
    const Case cases[] = {
        {"lower-case letter is upper-cased", {key('q', 4)}, 'Q'},
        {"upper-case stays", {key('7', 4)}, '7'},
        {"arrow stops, its scan code is drained", {extended(72, 4)}, 72},
        {"typed-ahead keys are drained as read", {key('q', 4), key('a', 0), key('b', 0)}, 'b'},
    };
    for (const Case& c : cases) {
        CycleRun run;
        for (const auto& s : c.strokes) run.rig.host.add(s);
        // A key without a poll count is typed only when the program blocks for one, so the
        // draining of typed-ahead keys, which polls, cannot swallow it.
        run.rig.host.add(key('z'));  // typed later, at the menu
        cyclePalette(run.rig.pc, run.lastKey);
        EXPECT_EQ(run.lastKey, c.lastKey) << c.name;
        // Four empty polls and the one that finds the stop key; draining the keys behind it adds
        // no step.
        EXPECT_EQ(run.shown.size(), 5u) << c.name;
        EXPECT_FALSE(run.rig.host.keyPressed()) << c.name;
        EXPECT_EQ(run.rig.host.readKey(), 'z') << c.name << ": the next key the menu reads";
        EXPECT_EQ(run.rig.video.palette(), run.start) << c.name;
    }
}

}  // namespace
}  // namespace vesper

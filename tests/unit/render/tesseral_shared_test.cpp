// Tesseral subdivision walked level by level, by one thread or shared out among several
// (a fresh picture whose polls the host vouches for all at once, as the render command's
// do), against the plain path's serial pass: the same screen, drawing colour, engine's
// last colour, poll count and end state, on pictures mirrored about a row or a column
// (whose later region starts on the first one's mirror image), about a point, not at all,
// and on surfaces of odd sizes. The renders here have no evaluation hooks, which keep a
// pass serial.
#include "render_rig.h"

namespace vesper::test {
namespace {

struct Picture {
    const char* name;
    FractalSettings settings;
    int width = 0;  // 0: the 320 x 200 mode's screen
    int height = 0;
};

std::vector<Picture> pictures() {
    std::vector<Picture> out;
    // The axis a third of the way down: both regions are large.
    FractalSettings rows = withDefaults(1, 150);
    rows.viewTop = -0.8;
    rows.viewBottom = 1.6;
    out.push_back({"Mandelbrot, mirrored about a row", rows});
    out.push_back({"Mandelbrot, mirrored about a row, odd surface", rows, 301, 217});
    FractalSettings columns = withDefaults(4, 100);
    columns.viewLeft = -1.0;
    columns.viewRight = 2.0;
    out.push_back({"Phoenix curves, mirrored about a column", columns});
    out.push_back({"Phoenix curves, mirrored about a column, odd surface", columns, 257, 199});
    out.push_back({"Julia, mirrored about a point", withDefaults(2, 120)});
    FractalSettings julia = withDefaults(2, 120);
    julia.viewLeft = 0.1;
    julia.viewTop = 0.1;
    out.push_back({"Julia, off its axes", julia, 263, 181});
    FractalSettings zoom = viewWithoutSymmetry(1);
    zoom.viewLeft = -0.80;
    zoom.viewRight = -0.70;
    zoom.viewTop = 0.05;
    zoom.viewBottom = 0.125;
    zoom.maxIterations = 200;
    zoom.insideMethod = 3;
    out.push_back({"Mandelbrot boundary, inside method 3", zoom, 255, 191});
    out.push_back({"Newton", withDefaults(7, 60)});
    FractalSettings decomposed = withDefaults(6, 80);
    decomposed.outsideDecomposition = true;
    decomposed.insideMethod = 7;
    out.push_back({"Self-squared dragon, decomposition", decomposed, 241, 163});
    return out;
}

// What the pass leaves after each call of renderPicture.
struct Outcome {
    std::vector<std::vector<uint8_t>> screens;
    std::vector<int> drawingColours;
    std::vector<int16_t> lastColours;
    std::vector<bool> finished;
    long polls = 0;
};

// What an earlier picture may leave on the screen of a fresh one (which the pass then
// treats as computed): a block inside the picture, or the upper part of its left edge in
// the colour the picture gives the edge there, but without its mirror image.
struct Remains {
    bool block = false;
    int edgeColour = -1;  // none where negative
};

void leaveRemains(Rig& rig, const Remains& remains) {
    if (remains.block) {
        rig.video.setColor(3);
        rig.video.rectangle(3, 100, 20, 140, 40);
    }
    if (remains.edgeColour >= 0) {
        rig.video.setColor(remains.edgeColour);
        rig.video.rectangle(3, 0, 0, 0, 50);
    }
}

// A fresh render with a key after `keyAfter` polls (none where negative), resumed until
// it completes. threads 0: the plain path, one pixel at a time on one thread.
Outcome render(const Picture& p, int threads, int keyAfter = -1, const Remains& remains = {}) {
    const std::string keys =
        (keyAfter >= 0 ? "{after " + std::to_string(keyAfter) + "}x " : "") + "{Enter}";
    auto rig = p.width > 0 ? std::make_unique<Rig>(kMode640x480x16.number, p.width, p.height, keys)
                           : std::make_unique<Rig>(kMode320x200x16.number, keys);
    rig->host.offersQuietPolls = true;
    rig->host.quietCap = uint32_t{1} << 30;
    rig->settings = p.settings;
    rig->method = 'T';
    Engine& engine = rig->engine;
    if (threads == 0) {
        engine.setEvalPath(EvalPath::Scalar);
        engine.setThreads(1);
    } else {
        engine.setThreads(threads);
    }
    leaveRemains(*rig, remains);
    Outcome out;
    for (int call = 0; call < 4; ++call) {
        RenderEnv env = rig->env();
        env.onEvaluate = {};
        if (threads == 0)
            env.colourSource = [&engine](int16_t x, int16_t y) {
                return engine.evaluatePixel(x, y);
            };
        renderPicture(env, call == 0);
        out.screens.push_back(rig->screen());
        out.drawingColours.push_back(rig->video.color());
        out.lastColours.push_back(engine.lastColour());
        out.finished.push_back(rig->state.renderFinished);
        if (rig->state.renderFinished) break;
        while (rig->pc.keyPressed()) rig->pc.readKey();
    }
    out.polls = rig->host.polls;
    return out;
}

void expectSame(const Outcome& shared, const Outcome& plain) {
    ASSERT_EQ(shared.screens.size(), plain.screens.size());
    for (std::size_t i = 0; i < plain.screens.size(); ++i) {
        EXPECT_TRUE(shared.screens[i] == plain.screens[i]) << "screen after call " << i;
        EXPECT_EQ(shared.drawingColours[i], plain.drawingColours[i]) << "after call " << i;
        EXPECT_EQ(shared.lastColours[i], plain.lastColours[i]) << "after call " << i;
        EXPECT_EQ(shared.finished[i], plain.finished[i]) << "after call " << i;
    }
    EXPECT_EQ(shared.polls, plain.polls);
}

TEST(SharedTesseral, LeavesWhatTheSerialPassLeaves) {
    for (const Picture& p : pictures()) {
        const Outcome plain = render(p, 0);
        for (int threads : {1, 2, 7, 16}) {
            SCOPED_TRACE(testing::Message() << p.name << ", " << threads << " threads");
            expectSame(render(p, threads), plain);
            if (HasFailure()) return;
        }
    }
}

TEST(SharedTesseral, RemainsOfAnEarlierPictureAreTakenAsTheSerialPassTakesThem) {
    const std::vector<Picture> all = pictures();
    for (const Picture& p : {all[0], all[2], all[7]}) {
        SCOPED_TRACE(p.name);
        const int columns = p.width > 0 ? p.width : 320;
        const int colour = render(p, 0).screens[0][static_cast<std::size_t>(10 * columns)];
        for (const Remains& remains : {Remains{true, -1}, Remains{false, colour}}) {
            const Outcome plain = render(p, 0, -1, remains);
            for (int threads : {1, 8}) {
                SCOPED_TRACE(testing::Message() << threads << " threads");
                expectSame(render(p, threads, -1, remains), plain);
            }
        }
    }
}

// A key the host knows is coming bounds the quiet polls: the pass stays serial and stops
// where the plain one stops, and the resume (never shared) completes the same picture.
TEST(SharedTesseral, AKeyOnTheWayKeepsThePassSerial) {
    const std::vector<Picture> all = pictures();
    for (const Picture& p : {all[0], all[6]}) {
        const long total = render(p, 0).polls;
        for (long keyAfter : {total / 3, total - 10}) {
            SCOPED_TRACE(testing::Message() << p.name << ", key after " << keyAfter);
            const Outcome plain = render(p, 0, static_cast<int>(keyAfter));
            for (int threads : {1, 8}) {
                SCOPED_TRACE(testing::Message() << threads << " threads");
                expectSame(render(p, threads, static_cast<int>(keyAfter)), plain);
            }
        }
    }
}

}  // namespace
}  // namespace vesper::test

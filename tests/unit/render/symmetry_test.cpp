// Symmetry: the axis search with its sentinels, the region lists, and what a symmetric
// render leaves on the screen.
#include <cmath>

#include "render_rig.h"

namespace vesper::test {
namespace {

// Checks how a symmetry plan splits the screen into regions to compute, and that the rest can be
// filled by mirroring the first region about an axis. A plan comes either from settings, where the
// engine is prepared first and the axis search then runs on it, or by hand, with kind and axes set
// before the regions are derived. Kind -2 mirrors about a row, -1 about a column, -3 about a
// point, and 0 not at all. Two tests also render a picture and compare pixels with their mirror
// images.
SymmetryPlan planFor(Rig& rig) {
    rig.engine.prepareRender(rig.settings, rig.screenWidth, rig.screenHeight, rig.video.numColors(),
                             '1');
    return planSymmetry(rig.settings, rig.engine, rig.screenWidth, rig.screenHeight);
}

// Order matters: region i is compared with expected[i]. A wrong count returns from this helper
// before any indexing, but the calling test carries on.
void expectRegions(const SymmetryPlan& plan, std::vector<RenderRect> expected) {
    ASSERT_EQ(plan.regionCount, static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RenderRect& r = plan.regions[i];
        EXPECT_EQ(
            (std::vector<int>{r.x1, r.y1, r.x2, r.y2}),
            (std::vector<int>{expected[i].x1, expected[i].y1, expected[i].x2, expected[i].y2}))
            << "region " << i;
    }
}

TEST(Symmetry, MandelbrotIn640x480MirrorsAboutTheRowNearestZero) {
    Rig rig(kMode640x480x16.number, "{Enter}");
    rig.settings.fractalType = 1;
    applyTypeDefaults(rig.settings);  // -2..1.2 across, -1.2..1.2 down
    const SymmetryPlan plan = planFor(rig);
    // With 480 rows the value 0 falls midway between rows 239 and 240, so rounding decides which
    // is nearer. Scanning the engine's own coordinates avoids hard-coding either; the strict
    // comparison keeps the upper row on a tie.
    int nearest = 0;
    for (int j = 1; j <= 479; ++j) {
        if (std::fabs(rig.engine.yCoord(j)) < std::fabs(rig.engine.yCoord(nearest))) nearest = j;
    }
    EXPECT_EQ(plan.kind, -2);
    EXPECT_EQ(plan.axisRow, nearest);
    const int r = nearest;
    // The second region starts at 2r, the mirror image of row 0. For r = 239 that leaves rows 478
    // and 479; for r = 240 it starts at 480 and is empty.
    expectRegions(plan, {{0, 0, 639, r}, {0, 2 * r, 639, 479}});

    rig.render('1', true);
    // The bound keeps y on the screen when r = 240, where 2r would be 480. Every seventh column is
    // sampled.
    for (int y = r; y <= std::min(2 * r, 479); ++y) {
        for (int x = 0; x < 640; x += 7)
            ASSERT_EQ(rig.at(x, y), rig.at(x, 2 * r - y)) << x << "," << y;
    }
    EXPECT_EQ(rig.host.reads, 1);  // the elapsed-time box waited for its key
}

TEST(Symmetry, AxisOnTheBorderOrOutOfReachSplitsNothing) {
    // An axis nearest the first column or row is reported as -1, one nearest the last as W + 1 or
    // H + 1, and so is one with no coordinate closer to 0 than 5. Regions are not clipped: axis
    // row -1 gives an empty first region (0 to -1) and a second from -2 to 199 that spans the
    // whole screen.
    struct Case {
        const char* what;
        int16_t type;
        double left, right, top, bottom;
        int16_t kind, axisColumn, axisRow;
        std::vector<RenderRect> regions;
    };
    // 320x200: W = 319, H = 199.
    const std::vector<Case> cases = {
        {"top row on the axis",
         1,
         -2,
         1.2,
         0,
         1.2,
         -2,
         199,
         -1,
         {{0, 0, 319, -1}, {0, -2, 319, 199}}},
        {"axis on the last column",
         4,
         -2,
         0,
         -2,
         2,
         -1,
         320,
         100,
         {{0, 0, 320, 199}, {640, 0, 319, 199}}},
        {"5.0 or more from 0", 1, 5, 6, 5, 6, -2, 320, 200, {{0, 0, 319, 200}, {0, 400, 319, 199}}},
        {"far side, first column",
         4,
         0,
         2,
         -2,
         2,
         -1,
         -1,
         100,
         {{0, 0, -1, 199}, {-2, 0, 319, 199}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(kMode320x200x16.number);
        rig.settings.fractalType = c.type;
        rig.settings.viewLeft = c.left;
        rig.settings.viewRight = c.right;
        rig.settings.viewTop = c.top;
        rig.settings.viewBottom = c.bottom;
        const SymmetryPlan plan = planFor(rig);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.axisColumn, c.axisColumn);
        // The 100 given as axisRow in the type 4 cases is not compared; their regions depend on
        // the column alone.
        if (c.type == 1) {
            EXPECT_EQ(plan.axisRow, c.axisRow);
        }
        expectRegions(plan, c.regions);
    }
}

TEST(Symmetry, DecompositionAndInsideMethodOneTurnMirroringOff) {
    for (int16_t type : {1, 2, 4, 5}) {
        // Each setting gets a fresh rig, so either one alone has to turn mirroring off.
        for (int which = 0; which < 2; ++which) {
            Rig rig(kMode320x200x16.number);
            rig.settings.fractalType = type;
            applyTypeDefaults(rig.settings);
            if (which == 0)
                rig.settings.outsideDecomposition = true;
            else
                rig.settings.insideMethod = 1;
            const SymmetryPlan plan = planFor(rig);
            EXPECT_EQ(plan.kind, 0) << "type " << type;
            expectRegions(plan, {{0, 0, 319, 199}});
        }
    }
}

// Point symmetry: region lists for axes on either side of the middle, including the
// axes on W div 2 and H div 2 whose mirror stops one short of the edge.
TEST(Symmetry, PointRegionsCoverTheScreen) {
    // Axes (100, 60) show the rule: rows 0 to 60 are computed in full, and their image covers
    // columns 0 to 200 of rows 60 to 120. That leaves columns 200 to 319 there, then rows 120 to
    // 199. With column 200 the image starts at 2 * 200 - 319 = 81, so the gap is on the left. With
    // row 150 the image passes the bottom edge and no third region is needed.
    struct Case {
        int c, r;
        std::vector<RenderRect> regions;
    };
    const int w = 319, h = 199;
    const std::vector<Case> cases = {
        {100, 60, {{0, 0, w, 60}, {200, 60, w, 120}, {0, 120, w, h}}},
        {200, 60, {{0, 0, w, 60}, {0, 60, 81, 120}, {0, 120, w, h}}},
        {100, 150, {{0, 0, w, 150}, {200, 150, w, h}}},
        {200, 150, {{0, 0, w, 150}, {0, 150, 81, h}}},
        {159, 99, {{0, 0, w, 99}, {318, 99, w, 198}, {0, 198, w, h}}},  // on the halves
        {160, 100, {{0, 0, w, 100}, {0, 100, 1, h}}},
        {-1, -1, {{0, 0, w, -1}, {-2, -1, w, -2}, {0, -2, w, h}}},
        {320, 200, {{0, 0, w, 200}, {0, 200, 321, h}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axes " << c.c << "," << c.r);
        SymmetryPlan plan;
        plan.kind = -3;
        plan.axisColumn = static_cast<int16_t>(c.c);
        plan.axisRow = static_cast<int16_t>(c.r);
        setSymmetryRegions(plan, w, h);
        expectRegions(plan, c.regions);

        // Every pixel lies in a region or in the mirror image of the first one.
        std::vector<bool> covered(static_cast<std::size_t>((w + 1) * (h + 1)), false);
        // Regions and mirror images may run off the screen, so points outside are dropped before
        // they index the vector.
        auto mark = [&](int x, int y) {
            if (x >= 0 && x <= w && y >= 0 && y <= h)
                covered[static_cast<std::size_t>(y * (w + 1) + x)] = true;
        };
        for (int i = 0; i < plan.regionCount; ++i) {
            const RenderRect& r = plan.regions[static_cast<std::size_t>(i)];
            for (int y = r.y1; y <= r.y2; ++y) {
                for (int x = r.x1; x <= r.x2; ++x) {
                    mark(x, y);
                    // Only the first region is mirrored; the others must be computed directly.
                    if (i == 0) mark(2 * c.c - x, 2 * c.r - y);
                }
            }
        }
        // Overlaps are allowed, such as row 60 in the first case; only gaps fail.
        EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0);
    }
}

// The default Julia picture has its axes on the halves in both modes; under boundary
// tracing no pixel may stay uncomputed (colour 0).
TEST(Symmetry, DefaultJuliaLeavesNoPixelUncomputed) {
    for (const Mode& mode : {kMode320x200x16, kMode640x480x16}) {
        SCOPED_TRACE(mode.name);
        Rig rig(mode.number, "{Enter}");
        rig.settings.fractalType = 2;
        applyTypeDefaults(rig.settings);
        rig.render('B', true);
        const auto pixels = rig.screen();
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), 0);
        // Point symmetry holds wherever the mirror lies on the screen.
        const SymmetryPlan plan =
            planSymmetry(rig.settings, rig.engine, rig.screenWidth, rig.screenHeight);
        for (int y = 0; y <= rig.screenHeight; y += 3) {
            for (int x = 0; x <= rig.screenWidth; x += 5) {
                const int mx = 2 * plan.axisColumn - x, my = 2 * plan.axisRow - y;
                // With the axis on column 159, x = 319 maps to -1 and has no partner to compare.
                if (mx >= 0 && mx <= rig.screenWidth && my >= 0 && my <= rig.screenHeight) {
                    ASSERT_EQ(rig.at(x, y), rig.at(mx, my)) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesper::test

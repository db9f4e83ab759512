// The pass methods on hand-made screens whose colours the test chooses, where the
// method's own rules say exactly what must be evaluated, filled or missed.
#include "render_rig.h"

namespace vesper::test {
namespace {

using Source = std::function<int16_t(int16_t, int16_t)>;

// Renders a fresh picture of `source` on a width x height surface without symmetry.
Rig& renderShape(Rig& rig, const Source& source, char method) {
    rig.settings.fractalType = 3;  // a type without mirroring
    rig.colourSource = source;
    rig.render(method, true);
    EXPECT_TRUE(rig.state.renderFinished);
    return rig;
}

bool matchesSource(const Rig& rig, const Source& source) {
    for (int y = 0; y <= rig.screenHeight; ++y) {
        for (int x = 0; x <= rig.screenWidth; ++x) {
            if (rig.at(x, y) != source(static_cast<int16_t>(x), static_cast<int16_t>(y)))
                return false;
        }
    }
    return true;
}

TEST(Tesseral, OneColouredBorderFillsTheRegionAtOnce) {
    Rig rig(kMode320x200x16.number, "{Enter}");
    renderShape(
        rig, [](int16_t, int16_t) -> int16_t { return 5; }, 'T');
    EXPECT_TRUE(matchesSource(rig, [](int16_t, int16_t) -> int16_t { return 5; }));
    EXPECT_EQ(rig.evaluated.size(), 320u + 320u + 200u + 200u);  // four edges, corners twice
    EXPECT_EQ(rig.host.polls, 2);  // no subdivision: only the closing key tests
}

TEST(Tesseral, CutsAlongTheLongerSideAndStopsAtThinRectangles) {
    const Source checker = [](int16_t x, int16_t y) -> int16_t {
        return static_cast<int16_t>(1 + (x + y) % 2);
    };
    struct Case {
        int width, height;
        std::vector<std::pair<int, int>> firstCut;  // the evaluations after the four edges
    };
    std::vector<std::pair<int, int>> row5, column5;
    for (int i = 0; i <= 10; ++i) {
        row5.emplace_back(i, 5);
        column5.emplace_back(5, i);
    }
    const std::vector<Case> cases = {
        {11, 12, row5},     // taller than wide: cut by row midY
        {11, 11, column5},  // square: cut by column midX
        {2, 50, {}},        // two wide: every pixel is on the border
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Rig rig(kMode320x200x16.number, c.width, c.height, "{Enter}");
        renderShape(rig, checker, 'T');
        EXPECT_TRUE(matchesSource(rig, checker));
        const std::size_t edges = static_cast<std::size_t>(2 * c.width + 2 * c.height);
        ASSERT_GE(rig.evaluated.size(), edges + c.firstCut.size());
        const std::vector<std::pair<int, int>> cut(
            rig.evaluated.begin() + static_cast<long>(edges),
            rig.evaluated.begin() + static_cast<long>(edges + c.firstCut.size()));
        EXPECT_EQ(cut, c.firstCut);
        if (c.firstCut.empty()) {
            EXPECT_EQ(rig.evaluated.size(), edges);
        }
    }
}

TEST(Guessing, OneColourEvaluatesTheCoarseRowsOnly) {
    Rig rig(kMode320x200x16.number, "{Enter}");
    renderShape(
        rig, [](int16_t, int16_t) -> int16_t { return 6; }, 'G');
    EXPECT_TRUE(matchesSource(rig, [](int16_t, int16_t) -> int16_t { return 6; }));
    // Rows 0, 4, ..., 200 (one below the screen), every second column; and the last
    // interpolated row, 198, since the row it compares below lies off the screen.
    EXPECT_EQ(rig.evaluated.size(), 52u * 160u);
    for (const auto& [x, y] : rig.evaluated)
        ASSERT_TRUE(x % 2 == 0 && (y % 4 == 0 || y == 198)) << x << "," << y;
    EXPECT_NE(std::find(rig.evaluated.begin(), rig.evaluated.end(), std::make_pair(318, 200)),
              rig.evaluated.end());
}

TEST(Guessing, RefinesBothSidesOfAnEdgeAndMissesAThinLine) {
    // A vertical edge inside the block at column 100: phase 1 gives the block the left
    // colour, phase 2 evaluates it and its right neighbour in full.
    const Source edge = [](int16_t x, int16_t) -> int16_t { return x < 101 ? 3 : 7; };
    Rig rig(kMode320x200x16.number, "{Enter}");
    renderShape(rig, edge, 'G');
    EXPECT_TRUE(matchesSource(rig, edge));
    for (const auto& [x, y] : rig.evaluated) {
        const bool coarse = x % 2 == 0 && (y % 4 == 0 || y == 198);
        ASSERT_TRUE(coarse || (x >= 100 && x <= 103)) << x << "," << y;
    }

    // One block of another colour on a coarse row: phase 2 evaluates it and each of its
    // four diagonal neighbours (20 pixels) after phase 1 evaluated the two interpolated
    // blocks above and below it.
    const Source dot = [](int16_t x, int16_t y) -> int16_t {
        return x >= 102 && x <= 103 && y >= 104 && y <= 105 ? 7 : 3;
    };
    Rig dotted(kMode320x200x16.number, "{Enter}");
    renderShape(dotted, dot, 'G');
    EXPECT_TRUE(matchesSource(dotted, dot));
    EXPECT_EQ(dotted.evaluated.size(), 52u * 160u + 2u + 20u);

    // Row 1 lies inside the blocks of coarse row 0 and touches no other coarse row.
    const Source line = [](int16_t, int16_t y) -> int16_t { return y == 1 ? 9 : 3; };
    Rig missed(kMode320x200x16.number, "{Enter}");
    renderShape(missed, line, 'G');
    for (int x = 0; x < 320; ++x) ASSERT_EQ(missed.at(x, 1), 3) << x;
    EXPECT_EQ(missed.evaluated.size(), 52u * 160u);
}

// Under point symmetry with the axis right of the middle, the block the interpolation
// reaches beyond the right edge mirrors onto the screen; nothing may be drawn from it.
TEST(Guessing, BlockBeyondTheEdgeDrawsNoMirrorImage) {
    Rig rig(kMode320x200x16.number, "{Enter}");
    rig.settings.fractalType = 2;
    applyTypeDefaults(rig.settings);
    rig.settings.viewLeft = -3;
    rig.settings.viewRight = 1;  // axis on column 239, the far block mirrors onto 157..158
    rig.colourSource = [](int16_t, int16_t) -> int16_t { return 5; };
    rig.render('G', true);
    const auto plan = planSymmetry(rig.settings, rig.engine, rig.screenWidth, rig.screenHeight);
    ASSERT_EQ(plan.kind, -3);
    ASSERT_GT(2 * plan.axisColumn - 320, 0);
    EXPECT_TRUE(matchesSource(rig, [](int16_t, int16_t) -> int16_t { return 5; }));
}

TEST(BoundaryTrace, StartPixelWithAnotherColourOnItsRight) {
    const Source stripes = [](int16_t x, int16_t) -> int16_t {
        return static_cast<int16_t>(1 + x % 2);
    };
    Rig rig(kMode320x200x16.number, 64, 48, "{Enter}");
    renderShape(rig, stripes, 'B');
    EXPECT_TRUE(matchesSource(rig, stripes));
    ASSERT_GE(rig.evaluated.size(), 3u);
    // The start, the pixel two to the right, then the right neighbour that stops the walk.
    const std::vector<std::pair<int, int>> first(rig.evaluated.begin(), rig.evaluated.begin() + 3);
    EXPECT_EQ(first, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {1, 0}}));
}

TEST(BoundaryTrace, FillsAreasWithoutEvaluatingTheirInside) {
    // A rectangle touching the start row, and a U standing on the bottom edge whose
    // notch opens upwards: rows cross it in stretches of other colours that must not be
    // filled from the left.
    const Source shapes = [](int16_t x, int16_t y) -> int16_t {
        if (x >= 10 && x <= 40 && y <= 30) return 5;
        if (x >= 45 && x <= 60 && y >= 10 && !(x >= 50 && x <= 55 && y <= 30)) return 4;
        return 2;
    };
    Rig rig(kMode320x200x16.number, 64, 48, "{Enter}");
    renderShape(rig, shapes, 'B');
    EXPECT_TRUE(matchesSource(rig, shapes));
    for (const auto& [x, y] : rig.evaluated)
        ASSERT_FALSE(x > 11 && x < 39 && y > 1 && y < 29) << x << "," << y;
}

TEST(BoundaryTrace, AHoleTheWalkNeverTouchesTakesTheAreasColour) {
    const Source holed = [](int16_t x, int16_t y) -> int16_t {
        return x >= 30 && x <= 33 && y >= 20 && y <= 23 ? 7 : 2;
    };
    Rig rig(kMode320x200x16.number, 64, 48, "{Enter}");
    renderShape(rig, holed, 'B');
    EXPECT_TRUE(matchesSource(rig, [](int16_t, int16_t) -> int16_t { return 2; }));
    // Only the screen's edges and their inner neighbours were ever looked at.
    for (const auto& [x, y] : rig.evaluated)
        ASSERT_TRUE(x <= 2 || x >= 61 || y <= 1 || y >= 46) << x << "," << y;
}

}  // namespace
}  // namespace vesper::test

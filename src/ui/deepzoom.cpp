/*
 * Keeps two descriptions of one window in step, the settings' double edges and the session's deep
 * view, and routes zooms, loads and the map/set toggle through the one the screen needs. The zooms
 * and the toggle sync first, so that edges changed in the settings meanwhile are taken up, and
 * then choose by Engine::needsDeep. Results in doubles flow from the settings into the deep view;
 * results on the deep view go through setDeepWindow, which also notes the screen size that later
 * syncs compare against.
 */
#include "ui/deepzoom.h"

#include <algorithm>

#include "engine/deepwindow.h"
#include "engine/engine.h"
#include "ui/postrender.h"
#include "ui/session.h"

namespace vesper {

namespace {

// Compared exactly, without a tolerance: edges filled in from nearestEdges match to the last bit
// until something else writes the settings.
bool sameEdges(const PlaneEdges& e, const FractalSettings& s) {
    return e.left == s.viewLeft && e.right == s.viewRight && e.top == s.viewTop &&
           e.bottom == s.viewBottom;
}

DeepView ofSettings(const FractalSettings& f, int64_t maxIterations) {
    return deepViewOfWindow(f.viewLeft, f.viewRight, f.viewTop, f.viewBottom, maxIterations);
}

bool deepNow(Session& s) {
    syncDeepWindow(s);
    return Engine::needsDeep(s.deep, s.screenWidth, s.screenHeight);
}

// After a zoom in doubles: a window that became too small for them takes the deep window's
// nearest doubles, so the settings show what is rendered.
void afterDoubleZoom(Session& s) {
    syncDeepWindow(s);
    if (Engine::needsDeep(s.deep, s.screenWidth, s.screenHeight)) setDeepWindow(s, s.deep);
}

}  // namespace

void syncDeepWindow(Session& s) {
    const FractalSettings& f = s.settings;
    DeepView& d = s.deep;
    // A wide limit of 100000 stands in the settings as 32767; if they now hold 500, the wide one
    // is dropped.
    if (d.maxIterations > 0 && f.maxIterations != std::min<int64_t>(d.maxIterations, 32767))
        d.maxIterations = 0;
    // The edges are worked out for the screen size noted when they were stored. With the current
    // size, a mere change of mode would look like an edited window and cost the deep digits.
    if (!checkDeepView(d) && sameEdges(nearestEdges(d, s.deepScreenWidth, s.deepScreenHeight), f)) {
        // Another screen shape: a deep window keeps its centre and width, and the settings
        // follow it.
        const bool resized =
            s.deepScreenWidth != s.screenWidth || s.deepScreenHeight != s.screenHeight;
        if (resized && Engine::needsDeep(d, s.screenWidth, s.screenHeight)) setDeepWindow(s, d);
        return;
    }
    const DeepView exact = ofSettings(f, d.maxIterations);
    if (!(exact == d)) d = exact;
}

void setDeepWindow(Session& s, const DeepView& view) {
    // `view` may be s.deep itself, as in the calls from syncDeepWindow, so nothing may alter
    // s.deep before this copy.
    s.deep = view;
    s.deepScreenWidth = s.screenWidth;
    s.deepScreenHeight = s.screenHeight;
    const PlaneEdges e = nearestEdges(view, s.screenWidth, s.screenHeight);
    FractalSettings& f = s.settings;
    f.viewLeft = e.left;
    f.viewRight = e.right;
    f.viewTop = e.top;
    f.viewBottom = e.bottom;
    if (view.maxIterations > 0)
        f.maxIterations = static_cast<int16_t>(std::min<int64_t>(view.maxIterations, 32767));
}

void adoptLoadedWindow(Session& s, const DeepView* loaded) {
    if (loaded == nullptr) {
        s.deep.maxIterations = 0;
        syncDeepWindow(s);
        return;
    }
    if (Engine::needsDeep(*loaded, s.screenWidth, s.screenHeight)) {
        setDeepWindow(s, *loaded);
        return;
    }
    // The settings' doubles resolve the window and stay as they are read.
    s.deep = ofSettings(s.settings, loaded->maxIterations);
    if (loaded->maxIterations > 0)
        s.settings.maxIterations =
            static_cast<int16_t>(std::min<int64_t>(loaded->maxIterations, 32767));
}

void zoomSessionToRectangle(Session& s, const ZoomRect& r) {
    if (!deepNow(s)) {
        zoomToRectangle(s.settings, s.screenWidth, s.screenHeight, r);
        afterDoubleZoom(s);
        return;
    }
    setDeepWindow(
        s, deepZoomToRectangle(s.deep, s.screenWidth, s.screenHeight, r.x1, r.y1, r.x2, r.y2));
}

void zoomSessionAbout(Session& s, int x, int y, double factor, bool centre) {
    if (!deepNow(s)) {
        zoomAbout(s.settings, s.screenWidth, s.screenHeight, x, y, factor, centre);
        afterDoubleZoom(s);
        return;
    }
    setDeepWindow(s, deepZoomAbout(s.deep, s.screenWidth, s.screenHeight, x, y, factor, centre));
}

bool toggleSessionMapSet(Session& s) {
    // Asked before the toggle, which rewrites the settings that this test depends on.
    const bool deep = deepNow(s);
    const DeepView before = s.deep;
    if (!toggleMapSet(s.settings, s.fullView)) return false;
    // From a deep set picture the map's parameter is the deep centre's nearest double.
    if (deep && s.settings.fractalType % 2 == 0) {
        s.settings.param1 = nearestDouble(before.centreRe);
        s.settings.param2 = nearestDouble(before.centreIm);
    }
    syncDeepWindow(s);
    return true;
}

int64_t iterationLimit(const Session& s) {
    return s.deep.maxIterations > 0 ? s.deep.maxIterations : s.settings.maxIterations;
}

bool doubleIterationLimit(Session& s) {
    syncDeepWindow(s);
    const int64_t limit = iterationLimit(s);
    if (limit < 1 || limit >= kMaxDeepIterations) return false;
    // The limit is below 2^31-1 here, so doubling it in 64 bits cannot overflow. 16000 becomes
    // 32000 and stays in the settings; 20000 becomes 40000 and needs the wide limit.
    const int64_t doubled = std::min(limit * 2, kMaxDeepIterations);
    if (doubled <= 32767) {
        s.settings.maxIterations = static_cast<int16_t>(doubled);
        s.deep.maxIterations = 0;
    } else {
        s.settings.maxIterations = 32767;
        s.deep.maxIterations = doubled;
    }
    return true;
}

}  // namespace vesper

// Zoom selection on the keyboard. The outline is drawn and erased with two
// exclusive-or passes, so the picture under it never has to be saved.
#include "ui/zoom.h"

#include <cmath>

#include "platform/keys.h"

namespace vesper {

namespace {

using namespace keys;
constexpr int16_t kMinHalfHeight = 2, kMaxHalfHeight = 40;

double aspectOf(int32_t screenWidth, int32_t screenHeight) {
    // A surface one pixel high has no largest row above 0; keep the width finite.
    return static_cast<double>(screenWidth) /
           static_cast<double>(screenHeight > 0 ? screenHeight : 1);
}

int16_t halfWidthFor(int16_t halfHeight, double aspect) {
    return static_cast<int16_t>(std::lround(halfHeight * aspect));  // halves away from zero
}

void outline(Video& video, const ZoomBox& box) {
    video.rectangle(2, box.centreX - box.halfWidth, box.centreY - box.halfHeight,
                    box.centreX + box.halfWidth, box.centreY + box.halfHeight);
}

}  // namespace

ZoomBox startZoomBox(int32_t screenWidth, int32_t screenHeight, int scale) {
    ZoomBox box;
    box.centreX = static_cast<int16_t>(screenWidth / 2);
    box.centreY = static_cast<int16_t>(screenHeight / 2);
    box.halfHeight = static_cast<int16_t>(25 * scale);
    box.halfWidth = halfWidthFor(box.halfHeight, aspectOf(screenWidth, screenHeight));
    return box;
}

void selectZoom(Pc& pc, FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                uint8_t& lastKey) {
    Video& video = pc.video;
    // Signed extents: for an ordinary window they equal the absolute ones, and for a
    // window typed the other way round (drawn mirrored) the zoom still takes the part
    // of the plane that the rectangle covers on the screen.
    const double xScale = screenWidth / (settings.viewRight - settings.viewLeft);
    const double yScale = screenHeight / (settings.viewBottom - settings.viewTop);
    const double aspect = aspectOf(screenWidth, screenHeight);
    // A large Window mode keeps the box's share of the screen, and so its zoom factors.
    const int scale = video.uiScale();
    const int16_t maxHalfHeight = static_cast<int16_t>(kMaxHalfHeight * scale);
    ZoomBox box = startZoomBox(screenWidth, screenHeight, scale);

    for (;;) {
        video.setWriteMode(WriteMode::Xor);
        outline(video, box);
        lastKey = pc.readCommandKey();
        outline(video, box);
        if (lastKey != 0) break;  // Enter, Space, Escape, a digit or a letter

        lastKey = pc.readKey();
        switch (lastKey) {
            case kUp:
                if (box.centreY > 0) --box.centreY;
                break;
            case kDown:
                if (box.centreY < screenHeight) ++box.centreY;
                break;
            case kLeft:
                if (box.centreX > 0) --box.centreX;
                break;
            case kRight:
                if (box.centreX < screenWidth) ++box.centreX;
                break;
            case kPageUp:
                if (box.halfHeight > kMinHalfHeight) --box.halfHeight;
                break;
            case kPageDown:
                if (box.halfHeight < maxHalfHeight) ++box.halfHeight;
                break;
            default:
                break;
        }
        box.halfWidth = halfWidthFor(box.halfHeight, aspect);
    }

    const int x1 = box.centreX - box.halfWidth, x2 = box.centreX + box.halfWidth;
    const int y1 = box.centreY - box.halfHeight, y2 = box.centreY + box.halfHeight;
    const double oldLeft = settings.viewLeft;
    const double oldTop = settings.viewTop;
    settings.viewLeft = oldLeft + x1 / xScale;
    settings.viewRight = oldLeft + x2 / xScale;
    settings.viewTop = oldTop + y1 / yScale;
    settings.viewBottom = oldTop + y2 / yScale;
}

}  // namespace vesper

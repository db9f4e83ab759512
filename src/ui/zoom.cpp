// Zoom selection on the keyboard, and with the mouse. The outline is drawn and erased with
// two exclusive-or passes, so the picture under it never has to be saved.
#include "ui/zoom.h"

#include <algorithm>
#include <cmath>

#include "platform/keys.h"
#include "ui/session.h"

namespace vesper {

namespace {

using namespace keys;
constexpr int16_t kMinHalfHeight = 2, kMaxHalfHeight = 40;
// Steps with Shift or Ctrl held, and per notch of the wheel.
constexpr int kFastMove = 10, kFastResize = 5, kWheelResize = 2;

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
    zoomToRectangle(settings, screenWidth, screenHeight,
                    chooseZoomBox(pc, screenWidth, screenHeight, lastKey));
}

ZoomRect chooseZoomBox(Pc& pc, int32_t screenWidth, int32_t screenHeight, uint8_t& lastKey) {
    Video& video = pc.video;
    const double aspect = aspectOf(screenWidth, screenHeight);
    // A large Window mode keeps the box's share of the screen, and so its zoom factors.
    const int scale = video.uiScale();
    const int16_t maxHalfHeight = static_cast<int16_t>(kMaxHalfHeight * scale);
    ZoomBox box = startZoomBox(screenWidth, screenHeight, scale);

    auto moveTo = [&](int x, int y) {
        box.centreX = static_cast<int16_t>(std::clamp(x, 0, std::min(screenWidth, 32767)));
        box.centreY = static_cast<int16_t>(std::clamp(y, 0, std::min(screenHeight, 32767)));
    };
    auto resize = [&](int halfHeight) {
        box.halfHeight =
            static_cast<int16_t>(std::clamp<int>(halfHeight, kMinHalfHeight, maxHalfHeight));
    };
    for (;;) {
        video.setWriteMode(WriteMode::Xor);
        outline(video, box);
        const InputEvent input = pc.readCommandInput();
        outline(video, box);
        if (input.isMouse) {
            // The box follows the pointer, the wheel sizes it (away: smaller, deeper), and
            // a left press zooms where it points, as Enter there would.
            const MouseEvent& m = input.mouse;
            lastKey = kNeutralKey;
            if (m.kind == MouseEvent::Kind::Move) {
                moveTo(m.x, m.y);
            } else if (m.kind == MouseEvent::Kind::Wheel) {
                moveTo(m.x, m.y);
                resize(box.halfHeight - m.notches * kWheelResize);
            } else if (m.kind == MouseEvent::Kind::Press && m.button == kLeftButton) {
                moveTo(m.x, m.y);
                lastKey = kEnter;
                break;
            }
            box.halfWidth = halfWidthFor(box.halfHeight, aspect);
            continue;
        }
        lastKey = input.code;
        if (lastKey != 0) break;  // Enter, Space, Escape, a digit or a letter

        lastKey = pc.readKey();
        // Shift or Ctrl with the key (which the plain keys never carry) takes bigger steps.
        const bool fast = (pc.host.keyModifiers() & (kShiftHeld | kCtrlHeld)) != 0;
        const int step = fast ? kFastMove : 1;
        const int grow = fast ? kFastResize : 1;
        switch (lastKey) {
            case kUp:
                if (box.centreY > 0) moveTo(box.centreX, box.centreY - step);
                break;
            case kDown:
                if (box.centreY < screenHeight) moveTo(box.centreX, box.centreY + step);
                break;
            case kLeft:
                if (box.centreX > 0) moveTo(box.centreX - step, box.centreY);
                break;
            case kRight:
                if (box.centreX < screenWidth) moveTo(box.centreX + step, box.centreY);
                break;
            case kPageUp:
                if (box.halfHeight > kMinHalfHeight) resize(box.halfHeight - grow);
                break;
            case kPageDown:
                if (box.halfHeight < maxHalfHeight) resize(box.halfHeight + grow);
                break;
            default:
                break;
        }
        box.halfWidth = halfWidthFor(box.halfHeight, aspect);
    }

    return ZoomRect{box.centreX - box.halfWidth, box.centreY - box.halfHeight,
                    box.centreX + box.halfWidth, box.centreY + box.halfHeight};
}

ZoomRect dragRectangle(int x0, int y0, int x, int y, int32_t screenWidth, int32_t screenHeight) {
    const double aspect = aspectOf(screenWidth, screenHeight);
    const int64_t dx = int64_t{x} - x0;
    const int64_t dy = int64_t{y} - y0;
    const int64_t high =
        std::max<int64_t>(dy < 0 ? -dy : dy, std::llround((dx < 0 ? -dx : dx) / aspect));
    const int64_t wide = std::llround(static_cast<double>(high) * aspect);
    const int64_t xEnd = dx < 0 ? x0 - wide : x0 + wide;
    const int64_t yEnd = dy < 0 ? y0 - high : y0 + high;
    auto narrow = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -65536, 65536)); };
    return ZoomRect{narrow(std::min<int64_t>(x0, xEnd)), narrow(std::min<int64_t>(y0, yEnd)),
                    narrow(std::max<int64_t>(x0, xEnd)), narrow(std::max<int64_t>(y0, yEnd))};
}

void zoomToRectangle(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                     const ZoomRect& rect) {
    // Signed extents: for an ordinary window they equal the absolute ones, and for a
    // window typed the other way round (drawn mirrored) the zoom still takes the part
    // of the plane that the rectangle covers on the screen.
    const double xScale = screenWidth / (settings.viewRight - settings.viewLeft);
    const double yScale = screenHeight / (settings.viewBottom - settings.viewTop);
    const double oldLeft = settings.viewLeft;
    const double oldTop = settings.viewTop;
    settings.viewLeft = oldLeft + rect.x1 / xScale;
    settings.viewRight = oldLeft + rect.x2 / xScale;
    settings.viewTop = oldTop + rect.y1 / yScale;
    settings.viewBottom = oldTop + rect.y2 / yScale;
}

void zoomAbout(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight, int x, int y,
               double factor, bool centre) {
    // Signed extents, as the keyboard zoom's: a mirrored window zooms where it is shown.
    const double width = settings.viewRight - settings.viewLeft;
    const double height = settings.viewBottom - settings.viewTop;
    const double xScale = screenWidth / width;
    const double yScale = screenHeight / height;
    const double pointX = settings.viewLeft + x / xScale;
    const double pointY = settings.viewTop + y / yScale;
    const double newWidth = width / factor;
    const double newHeight = height / factor;
    if (centre) {
        settings.viewLeft = pointX - newWidth / 2;
        settings.viewTop = pointY - newHeight / 2;
    } else {
        settings.viewLeft = pointX - x / (xScale * factor);
        settings.viewTop = pointY - y / (yScale * factor);
    }
    settings.viewRight = settings.viewLeft + newWidth;
    settings.viewBottom = settings.viewTop + newHeight;
}

}  // namespace vesper

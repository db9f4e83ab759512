// Zoom selection: a rectangle of the screen's shape, moved and sized with the keyboard,
// whose part of the plane becomes the new window.
#pragma once
#include <cstdint>

#include "engine/settings.h"
#include "platform/pc.h"

namespace vesper {

// Working values of one selection; they start afresh every time.
struct ZoomBox {
    int16_t centreX = 0;  // centre of the rectangle, pixels
    int16_t centreY = 0;
    int16_t halfHeight = 25;  // kept from 2 to 40 (times the screen's uiScale)
    int16_t halfWidth = 0;    // always round(halfHeight * aspect)
};

// The rectangle a selection starts with on a screen whose largest column and row are
// screenWidth and screenHeight, and whose uiScale is `scale`.
ZoomBox startZoomBox(int32_t screenWidth, int32_t screenHeight, int scale = 1);

// Lets the user place the rectangle (arrows move it, Page Up/Down size it) until a key
// with a character, then sets the window of `settings` to what it covers. The outline
// is drawn in exclusive-or with the current colour, so the picture is left as it was;
// the write mode stays exclusive-or. The ending key is left in lastKey.
// With the mouse: the rectangle follows the pointer, the wheel sizes it and a left press
// zooms where it points. Shift or Ctrl with an arrow moves it 10 pixels, with Page Up or
// Page Down sizes it by 5.
void selectZoom(Pc& pc, FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                uint8_t& lastKey);

struct ZoomRect;
// The same selection, answering the rectangle chosen instead of changing a window.
ZoomRect chooseZoomBox(Pc& pc, int32_t screenWidth, int32_t screenHeight, uint8_t& lastKey);

// A screen rectangle, corners included.
struct ZoomRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The rectangle a mouse drag from (x0, y0) to (x, y) selects: anchored at the press, in the
// direction of the drag, as high as the drag or as its width calls for, whichever is more,
// and as wide as that height calls for, so it keeps the screen's shape as the keyboard's
// rectangle does.
ZoomRect dragRectangle(int x0, int y0, int x, int y, int32_t screenWidth, int32_t screenHeight);

// Makes the part of the plane under `rect` the window, with the keyboard zoom's arithmetic.
void zoomToRectangle(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                     const ZoomRect& rect);

// Enlarges the window `factor` times (below 1: shrinks it) about pixel (x, y): the point
// under it becomes the centre when `centre` is set, and otherwise stays under the pixel.
void zoomAbout(FractalSettings& settings, int32_t screenWidth, int32_t screenHeight, int x, int y,
               double factor, bool centre);

}  // namespace vesper

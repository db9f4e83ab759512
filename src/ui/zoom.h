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
void selectZoom(Pc& pc, FractalSettings& settings, int32_t screenWidth, int32_t screenHeight,
                uint8_t& lastKey);

}  // namespace vesper

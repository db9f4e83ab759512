// The post-render menu over the picture's corner, and leaving graphics for the menus.
#pragma once
#include "ui/session.h"

namespace vesper {

// Runs the seven-action menu until "7", then leaves graphics (leaveGraphics).
void postRenderMenu(Session& session);

// Map/set toggle: a set becomes the map around its parameter point, a map becomes the
// set that its window's centre selects. Returns false, changing nothing, for a type
// without a partner (9, or anything outside 1..9).
bool toggleMapSet(FractalSettings& settings, bool& fullView);

// Frees the corner buffer, returns to the menu text mode and repaints the backdrop.
void leaveGraphics(Session& session);

}  // namespace vesper

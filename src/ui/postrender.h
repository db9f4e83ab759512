// The post-render menu over the picture's corner, and leaving graphics for the menus.
#pragma once
#include "ui/session.h"

namespace vesper {

// Runs the seven-action menu until "7", then leaves graphics (leaveGraphics).
void postRenderMenu(Session& session);

// Frees the corner buffer, returns to the menu text mode and repaints the backdrop.
void leaveGraphics(Session& session);

}  // namespace vesper

#include "ui/postrender.h"

namespace vesper {
// Temporary until the post-render menu lands: straight back to the menus.
void postRenderMenu(Session& session) { leaveGraphics(session); }
}  // namespace vesper

#include "render/render.h"

namespace vesper {
// Temporary until the render driver lands.
void renderPicture(RenderEnv&, bool) {}
}  // namespace vesper

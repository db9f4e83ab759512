#include "render/textrender.h"

namespace vesper {
// Temporary until the text-mode render lands.
void textModeRender(TextRenderEnv&) {}
}  // namespace vesper

#include "files/files.h"

namespace vesper {
// Temporary until the files module lands; replaced by the real save and browser.
IoResult saveFiles(const std::string&, RenderEnv&, bool) { return {false, "saving is not available yet"}; }
void browseFiles(BrowseEnv& env) { env.render.lastKey = 27; }
}  // namespace vesper

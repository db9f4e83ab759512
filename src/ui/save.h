// Keeping a picture: the parameter file and its X-Paint image written as one save, with
// a failure shown on the picture itself.
#pragma once
#include <string>

#include "platform/files.h"
#include "render/render.h"

namespace vesper {

// Writes fileName + ".FRC" and fileName + ".XPT" from the settings and the screen, both
// or neither; in the Window mode fileName + ".png" takes the place of the X-Paint file,
// and an X-Paint file left by an earlier save of that name is removed. A failure is
// reported on the graphics screen (a short line, then a key) and returned; files of
// those names are then left as they were.
IoResult saveFiles(const std::string& fileName, RenderEnv& env, bool fullView);

}  // namespace vesper

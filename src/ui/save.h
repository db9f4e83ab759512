// Keeping a picture: the parameter file, its X-Paint image and a PNG written as one save,
// with a failure shown on the picture itself.
#pragma once
#include <string>

#include "platform/files.h"
#include "render/render.h"

namespace vesper {

// Writes fileName + ".FRC", ".XPT" and ".png" from the settings and the screen, all or
// none; in the Window mode there is no ".XPT", and an X-Paint file left by an earlier
// save of that name is removed. A failure is reported on the graphics screen (a short
// line, then a key) and returned; files of those names are then left as they were.
// After a save, pc.note names the files and their folder until the next key.
IoResult saveFiles(const std::string& fileName, RenderEnv& env, bool fullView);

}  // namespace vesper

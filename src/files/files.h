// Keeping pictures: saving the parameter file with its X-Paint image, and the file
// browser that brings one back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "render/backdrop.h"
#include "render/render.h"

namespace vesper {

// Writes fileName + ".FRC" and fileName + ".XPT" from the settings and the screen. A
// failure is reported on the graphics screen (a short line, then a key) and returned.
IoResult saveFiles(const std::string& fileName, RenderEnv& env, bool fullView);

struct BrowseEnv {
    RenderEnv& render;
    const std::string& startDirectory;
    const std::vector<std::string>& driveList;
    int textRows;
    BackdropCells& backdrop;
    std::string& fileName;
    bool& fullView;
    int16_t& graphicsModeNumber;
    int16_t& graphicsModeOk;
};

// Lists parameter files, folders and drives; loads the chosen file and shows its
// picture (or renders it). lastKey is 27 when the user left with Escape.
void browseFiles(BrowseEnv& env);

}  // namespace vesper

// The file browser that brings a saved picture back, and the loader it runs.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/backdrop.h"
#include "platform/files.h"
#include "render/render.h"

namespace vesper {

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
    // Called once a file has been read and its mode set, before its picture is rendered:
    // with the file's deep window when it carries one, else with null.
    std::function<void(const DeepView* loaded)> onLoaded = {};
};

// Lists parameter files, folders and drives; loads the chosen file and shows its
// picture (or renders it). lastKey is 27 when the user left with Escape.
void browseFiles(BrowseEnv& env);

// Reads the parameter file env.fileName, then shows the picture beside it in its own
// mode and palette, or sets the chosen mode and renders afresh when there is none.
// graphicsModeOk is 0 when the mode could not be set (nothing is drawn then).
void loadFiles(BrowseEnv& env);

// The picture file of a parameter file: its name with ".XPT" in place of the last four
// characters, found without regard to case.
std::optional<std::string> findPicture(const FileSystem& fs, const std::string& parameterFile);

}  // namespace vesper

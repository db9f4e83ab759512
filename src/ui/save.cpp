// Saving a picture: parameter file + X-Paint image + PNG (in the Window mode, whose size
// the X-Paint format cannot hold, no X-Paint image), the note that says where they went,
// and the report when the disk refuses.
#include "ui/save.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "files/paramfile.h"
#include "files/xpaint.h"
#include "palette/palette.h"
#include "platform/screenshot.h"
#include "ui/browser.h"
#include "ui/commandkeys.h"

namespace vesper {

namespace {

// A short report over the middle of the graphics screen until a key; the pixels under
// it come back afterwards.
void reportOnScreen(RenderEnv& r, const std::string& message) {
    Video& v = r.pc.video;
    if (!v.isGraphics()) return;
    const int w = v.width();
    const int kLineStep = 12 * v.uiScale();
    std::vector<std::string> lines = wrapToWidth(v, "Not saved: " + message, w - 8, 4);
    lines.push_back("Press any key...");

    const int height = kLineStep * static_cast<int>(lines.size()) + 8;
    const int top = std::max(0, v.height() / 2 - height / 2);
    const int bottom = std::min(v.height() - 1, top + height);
    std::vector<uint8_t> under;
    v.getImage(0, top, w - 1, bottom, under);
    const int colour = v.color();
    v.setColor(0);
    v.rectangle(3, 0, top, w - 1, bottom);
    v.setColor(1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        v.moveTo(4, top + 4 + kLineStep * static_cast<int>(i));
        v.outText(lines[i]);
    }
    r.lastKey = r.pc.readKey();
    if (r.lastKey == 0) r.lastKey = r.pc.readKey();  // the scan code must not reach the menu
    v.putImage(0, top, under);
    v.setColor(colour);
}

}  // namespace

IoResult saveFiles(const std::string& fileName, RenderEnv& env, bool fullView) {
    StoredParams params{env.settings, env.state.resumeX, env.state.resumeY, env.renderMethodKey,
                        fullView};
    Video& v = env.pc.video;
    const FileSystem& fs = env.pc.files;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back(fileName + ".FRC", writeParameters(params, env.deep));
    const bool windowMode = v.mode() == kWindowMode.number;
    if (!windowMode) {
        PaletteTable palette{};
        readPalette(v, palette);
        files.emplace_back(fileName + ".XPT", encodeXPaint(v, palette));
    }
    std::vector<uint8_t> png;
    std::string why;
    if (!encodeGraphicsPng(v, png, &why)) {
        IoResult failed{false, fileName + ".png: " + why};
        reportOnScreen(env, failed.message);
        return failed;
    }
    files.emplace_back(fileName + ".png", std::move(png));
    // The files are one save: all are written in full before any replaces a file of the
    // same name, so a failure (a full disk, a read-only folder) leaves an earlier save as
    // it was, and never a new parameter file beside an old picture.
    IoResult result = fs.writeFilesAtomic(files);
    // An X-Paint picture of this name from an earlier save would be shown, by a load, in
    // place of rendering these parameters afresh.
    if (result.ok && windowMode)
        if (auto stale = findPicture(fs, fileName + ".FRC")) result = fs.removeFile(*stale);
    if (!result.ok) {
        reportOnScreen(env, result.message);
        return result;
    }
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(std::filesystem::path(file.first).filename());
    env.pc.note = savedNote(names, fullFolderOf(fs, fileName));
    return result;
}

}  // namespace vesper

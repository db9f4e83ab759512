// Saving a picture: parameter file + X-Paint image, and the report when the disk refuses.
#include "ui/save.h"

#include <algorithm>
#include <vector>

#include "files/paramfile.h"
#include "files/xpaint.h"
#include "palette/palette.h"

namespace vesper {

namespace {

// A short report over the middle of the graphics screen until a key; the pixels under
// it come back afterwards.
void reportOnScreen(RenderEnv& r, const std::string& message) {
    Video& v = r.pc.video;
    if (!v.isGraphics()) return;
    const int w = v.width();
    constexpr int kLineStep = 12;
    // Words wrapped to the screen's width in the stroked font (or ten pixels a
    // character without one).
    auto width = [&v](const std::string& t) {
        return v.hasFont() ? v.textWidth(t) : 10 * static_cast<int>(t.size());
    };
    std::vector<std::string> lines;
    std::string line;
    std::string text = "Not saved: " + message;
    std::size_t pos = 0;
    while (pos < text.size() && lines.size() < 4) {
        std::size_t end = text.find(' ', pos);
        std::string word =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // A word wider than the screen is cut where it must be.
        while (width(word) > w - 8 && word.size() > 1 && lines.size() < 4) {
            std::size_t fit = 1;
            while (fit < word.size() && width(word.substr(0, fit + 1)) <= w - 8) ++fit;
            if (!line.empty()) lines.push_back(line);
            lines.push_back(word.substr(0, fit));
            line.clear();
            word.erase(0, fit);
        }
        std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && width(candidate) > w - 8) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty() && lines.size() < 4) lines.push_back(line);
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
    PaletteTable palette{};
    readPalette(v, palette);
    // The two files are one save: both are written in full before either replaces a
    // file of the same name, so a failure (a full disk, a read-only folder) leaves an
    // earlier pair as it was, and never a new parameter file beside an old picture.
    IoResult result =
        env.pc.files.writeFilesAtomic({{fileName + ".FRC", writeParameters(params)},
                                       {fileName + ".XPT", encodeXPaint(v, palette)}});
    if (!result.ok) reportOnScreen(env, result.message);
    return result;
}

}  // namespace vesper

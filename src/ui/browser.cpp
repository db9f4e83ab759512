// The file browser and the loader.
//
// The browser is a text-mode list in a frame over the menu screen: parameter files of
// the current folder, then its folders, then the drives. Choosing a folder or drive
// lists it; choosing a file loads its parameters and shows its picture, or renders the
// fractal when there is no usable picture beside it.
#include "ui/browser.h"

#include <algorithm>
#include <cctype>

#include "files/paramfile.h"
#include "files/xpaint.h"
#include "platform/keys.h"
#include "platform/videomodes.h"

namespace vesper {

namespace {

using namespace keys;
constexpr uint8_t kHalfBlock = 223;
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kLightGrey = 7;
// A parameter file is a few hundred bytes; a longer one is read only this far.
constexpr std::size_t kParamReadLimit = 4u << 20;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// --- text cells -----------------------------------------------------------------------

// Writes text from (x, y) in the current colours, cut at column `lastColumn`.
void writeAt(Video& v, int x, int y, const std::string& text, int lastColumn) {
    const int rows = v.textRows();
    for (std::size_t i = 0; i < text.size(); ++i) {
        int col = x + static_cast<int>(i);
        if (col > lastColumn || (col == 80 && y == rows)) break;
        v.putCell(col, y, static_cast<uint8_t>(text[i]), static_cast<uint8_t>(v.textFg()),
                  static_cast<uint8_t>(v.textBg()));
    }
}

// --- listing ---------------------------------------------------------------------------

struct Listing {
    std::vector<std::string> names;  // entry i is names[i - 1]
    int firstDirEntry = 1;           // number of the first folder or drive entry
    int numEntries() const { return static_cast<int>(names.size()); }
};

Listing buildListing(const FileSystem& fs, const std::vector<std::string>& drives) {
    Listing l;
    for (const DirEntry& e : fs.find("*.FRC", false))
        if (!e.isDirectory) l.names.push_back(e.name);
    l.firstDirEntry = l.numEntries() + 1;
    for (const DirEntry& e : fs.find("*.*", true)) l.names.push_back(e.name);
    for (const std::string& d : drives) l.names.push_back(d);
    return l;
}

// Where the frame sits and which entries it shows: it grows to the right for long
// names, and when the listing is taller than the screen it shows a window of entries
// that follows the highlight.
struct FrameLayout {
    int right = 30;
    int visible = 0;
    int bottom = 5;
    int first = 1;  // number of the top entry shown
};

std::string entryText(const Listing& l, int i) {
    return std::to_string(i) + ". " + l.names[static_cast<std::size_t>(i - 1)];
}

FrameLayout layoutFrame(const Listing& l, int textRows, int highlight, int previousFirst) {
    FrameLayout f;
    std::size_t longest = 0;
    for (int i = 1; i <= l.numEntries(); ++i) longest = std::max(longest, entryText(l, i).size());
    f.right = std::clamp(static_cast<int>(longest) + 4, 30, 79);
    f.visible = std::min(l.numEntries(), std::max(1, textRows - 5));
    f.bottom = f.visible + 5;
    f.first = std::clamp(previousFirst, 1, std::max(1, l.numEntries() - f.visible + 1));
    if (highlight < f.first) f.first = highlight;
    if (highlight >= f.first + f.visible) f.first = highlight - f.visible + 1;
    return f;
}

void drawListing(Video& v, const BackdropCells& backdrop, const Listing& l, const FrameLayout& f,
                 int highlight) {
    v.textColor(kBlack);
    v.textBackground(kLightGrey);
    drawFrame(v, 3, 4, f.right, f.bottom);
    fillCells(v, backdrop, v.textRows(), 4, 5, f.right - 1, f.bottom - 1, ' ');
    for (int row = 0; row < f.visible; ++row) {
        int i = f.first + row;
        if (i > l.numEntries()) break;
        bool lit = i == highlight;
        v.textColor(lit ? kLightGrey : kBlack);
        v.textBackground(lit ? kBlue : kLightGrey);
        writeAt(v, 4, 5 + row, entryText(l, i), f.right - 1);
    }
    v.textColor(kBlack);
    v.textBackground(kLightGrey);
}

void repaintArea(Video& v, const BackdropCells& backdrop, const FrameLayout& f) {
    v.textColor(kLightGrey);
    v.textBackground(kBlack);
    fillCells(v, backdrop, v.textRows(), 3, 4, f.right, f.bottom, kHalfBlock);
}

// --- graphics --------------------------------------------------------------------------

// The screen's size into the render state, and the corner buffer that the elapsed-time
// box borrows, as soon as a mode is set.
void enterGraphics(RenderEnv& r) {
    Video& v = r.pc.video;
    VideoConfig c = v.config();
    r.screenWidth = c.pixelsAcross - 1;
    r.screenHeight = c.pixelsDown - 1;
    r.menuSaveBuffer.assign(v.imageSize(0, 0, 250 * v.uiScale(), 75 * v.uiScale()), 0);
}

}  // namespace

std::optional<std::string> findPicture(const FileSystem& fs, const std::string& parameterFile) {
    if (parameterFile.size() < 4) return std::nullopt;
    const std::string wanted = parameterFile.substr(0, parameterFile.size() - 4) + ".XPT";
    if (fs.exists(wanted)) return wanted;
    // The picture may have been written with another case, e.g. by another system.
    std::string folder;
    std::string base = wanted;
    std::size_t slash = wanted.rfind('/');
    if (slash != std::string::npos) {
        folder = wanted.substr(0, slash + 1);
        base = wanted.substr(slash + 1);
    }
    if (!folder.empty()) return std::nullopt;  // browser names have no folder part
    for (const DirEntry& e : fs.find("*.XPT", false))
        if (!e.isDirectory && lower(e.name) == lower(base)) return e.name;
    return std::nullopt;
}

void loadFiles(BrowseEnv& env) {
    RenderEnv& r = env.render;
    Video& v = r.pc.video;
    const FileSystem& fs = r.pc.files;

    // A save of this name that was cut short is finished (or undone) first, so that the
    // pair is read whole. A file that cannot be read, or that is not a regular file (a
    // FIFO, a device), leaves the settings as they are.
    fs.settleInterruptedWrite(env.fileName);
    DeepView deep;
    bool deepRead = false;
    if (auto bytes = fs.readFile(env.fileName, kParamReadLimit))
        readParameters(*bytes,
                       StoredParams{r.settings, r.state.resumeX, r.state.resumeY, r.renderMethodKey,
                                    env.fullView},
                       &deep, &deepRead);
    auto loaded = [&] {
        if (env.onLoaded) env.onLoaded(deepRead ? &deep : nullptr);
    };

    // A picture that is not a regular file counts as none: the fractal is rendered.
    std::optional<std::vector<uint8_t>> picture;
    if (auto name = findPicture(fs, env.fileName)) picture = fs.readFile(*name, kXPaintReadLimit);
    if (picture && isXPaint(*picture)) {
        env.graphicsModeNumber = (*picture)[4];
        env.graphicsModeOk = static_cast<int16_t>(showXPaint(*picture, v));
        if (env.graphicsModeOk != 0) {
            enterGraphics(r);
            loaded();
        }
        return;
    }
    if (const VideoModeInfo* mode = menuVideoMode(r.settings.videoModeIndex, v.windowModeOffered()))
        env.graphicsModeNumber = mode->number;
    env.graphicsModeOk = static_cast<int16_t>(v.setVideoMode(env.graphicsModeNumber));
    if (env.graphicsModeOk == 0) return;
    enterGraphics(r);
    loaded();
    renderPicture(r, true);
}

void browseFiles(BrowseEnv& env) {
    RenderEnv& r = env.render;
    Video& v = r.pc.video;
    FileSystem& fs = r.pc.files;
    fs.changeDirectory(env.startDirectory);

    for (;;) {
        Listing listing = buildListing(fs, env.driveList);
        int highlight = 1;
        FrameLayout frame = layoutFrame(listing, env.textRows, highlight, 1);
        int chosen = 0;
        while (chosen == 0) {
            frame = layoutFrame(listing, env.textRows, highlight, frame.first);
            drawListing(v, env.backdrop, listing, frame, highlight);
            uint8_t key = r.pc.readCommandKey();
            r.lastKey = key;
            if (key == 0) {
                uint8_t scan = r.pc.readKey();
                r.lastKey = scan;
                if (scan == kUp && highlight > 1) --highlight;
                if (scan == kDown && highlight < listing.numEntries()) ++highlight;
                continue;
            }
            if (key == kEscape) {
                repaintArea(v, env.backdrop, frame);
                r.lastKey = kEscape;
                return;
            }
            const int number = key - 48;
            if (key != kEnter && number >= 1 && number <= listing.numEntries()) highlight = number;
            // An empty listing has nothing to choose; only Escape leaves it.
            if (listing.numEntries() > 0) chosen = highlight;
        }
        repaintArea(v, env.backdrop, frame);
        const std::string& name = listing.names[static_cast<std::size_t>(chosen - 1)];
        if (chosen >= listing.firstDirEntry) {
            // A folder that cannot be entered leaves the current one; it is listed again.
            fs.changeDirectory(name);
            continue;
        }
        env.fileName = name;
        loadFiles(env);
        // The tables of the window loaded, for a resume: a deep one's from the deep path.
        if (env.graphicsModeOk != 0) {
            if (r.deep && Engine::needsDeep(*r.deep, r.screenWidth, r.screenHeight))
                r.engine.prepareDeepRender(r.settings, *r.deep, r.screenWidth, r.screenHeight,
                                           v.numColors(), r.renderMethodKey, r.deepMethod);
            else
                r.engine.prepareRender(r.settings, r.screenWidth, r.screenHeight, v.numColors(),
                                       r.renderMethodKey);
        }
        return;
    }
}

}  // namespace vesper

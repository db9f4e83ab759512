// Saving a picture (parameter file + X-Paint image), the file browser and the loader.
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
#include "palette/palette.h"
#include "platform/keys.h"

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

std::string entryText(const Listing& l, int i) { return std::to_string(i) + ". " + l.names[static_cast<std::size_t>(i - 1)]; }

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

void drawListing(Video& v, const BackdropCells& backdrop, const Listing& l, const FrameLayout& f, int highlight) {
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
    r.menuSaveBuffer.assign(v.imageSize(0, 0, 250, 75), 0);
}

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
        std::string word = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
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

int16_t modeNumberForIndex(int16_t videoModeIndex) {
    static constexpr int16_t kModes[8] = {0, 16, 14, 13, 4, 19, 8, 18};
    return videoModeIndex >= 1 && videoModeIndex <= 7 ? kModes[videoModeIndex] : 0;
}

IoResult saveFiles(const std::string& fileName, RenderEnv& env, bool fullView) {
    StoredParams params{env.settings, env.state, env.renderMethodKey, fullView};
    Video& v = env.pc.video;
    PaletteTable palette{};
    readPalette(v, palette);
    // The two files are one save: both are written in full before either replaces a
    // file of the same name, so a failure (a full disk, a read-only folder) leaves an
    // earlier pair as it was, and never a new parameter file beside an old picture.
    IoResult result = env.pc.files.writeFilesAtomic(
        {{fileName + ".FRC", writeParameters(params)}, {fileName + ".XPT", encodeXPaint(v, palette)}});
    if (!result.ok) reportOnScreen(env, result.message);
    return result;
}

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
    if (auto bytes = fs.readFile(env.fileName, kParamReadLimit))
        readParameters(*bytes, StoredParams{r.settings, r.state, r.renderMethodKey, env.fullView});

    // A picture that is not a regular file counts as none: the fractal is rendered.
    std::optional<std::vector<uint8_t>> picture;
    if (auto name = findPicture(fs, env.fileName)) picture = fs.readFile(*name, kXPaintReadLimit);
    if (picture && isXPaint(*picture)) {
        env.graphicsModeNumber = (*picture)[4];
        env.graphicsModeOk = static_cast<int16_t>(showXPaint(*picture, v));
        if (env.graphicsModeOk != 0) enterGraphics(r);
        return;
    }
    if (int16_t mode = modeNumberForIndex(r.settings.videoModeIndex)) env.graphicsModeNumber = mode;
    env.graphicsModeOk = static_cast<int16_t>(v.setVideoMode(env.graphicsModeNumber));
    if (env.graphicsModeOk == 0) return;
    enterGraphics(r);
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
            uint8_t key = r.pc.readKey();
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
        if (env.graphicsModeOk != 0)
            r.engine.prepareRender(r.settings, r.screenWidth, r.screenHeight, v.numColors(), r.renderMethodKey);
        return;
    }
}

}  // namespace vesper

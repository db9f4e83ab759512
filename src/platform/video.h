// The virtual PC's display: the text screen, the graphics framebuffer and the palette,
// with every drawing primitive the program uses. All state is plain memory; backends
// read it to show a window or to write screen shots.
//
// Coordinates: graphics pixels are 0-based (column, row); text cells are 1-based
// (column, row) as on the PC console.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/videomodes.h"

namespace vesper {

// Eleven fields, in the order the program's callers know them.
struct VideoConfig {
    int16_t pixelsAcross = 0;
    int16_t pixelsDown = 0;
    int16_t textColumns = 80;
    int16_t textRows = 25;
    int16_t numColors = 16;
    int16_t bitsPerPixel = 4;
    int16_t videoPages = 1;
    int16_t mode = 3;
    int16_t adapter = 8;
    int16_t monitor = 0;
    int16_t adapterMemory = 256;  // kilobytes
};

// Colour value: red + 256 * green + 65536 * blue, 6-bit components.
using ColourValue = uint32_t;
using PaletteTable = std::array<ColourValue, 256>;

inline constexpr int kTextModeColour = 3;   // 80 x 25 colour text
inline constexpr int kTextModeFont8 = 259;  // 80 columns, 8-line font (43/50 rows)
inline constexpr int kTextModeMono = 7;     // Hercules plain text

struct TextCell {
    uint8_t ch = ' ';  // code page 437
    uint8_t fg = 7;    // 0..15
    uint8_t bg = 0;    // 0..7
    bool operator==(const TextCell&) const = default;
};

enum class WriteMode { Replace = 3, Xor = 4 };

class StrokeFont;  // platform/strokefont.h

class Video {
public:
    explicit Video(Adapter adapter = Adapter::Vga);
    ~Video();
    // The whole display as it is (mode, pixels, palette, text, cursor, colours), for
    // showing another screen for a while and then putting this one back exactly.
    std::unique_ptr<const Video> snapshot() const;
    void restore(const Video& saved);

    Adapter adapter() const { return adapter_; }

    // --- modes -------------------------------------------------------------------
    // Graphics modes 4, 8, 13, 14, 16, 18, 19 (and the Window mode, when offered) or
    // text modes 3, 7, 259. Returns 0 when
    // the adapter cannot show the mode (nothing changes then), non-zero otherwise.
    // A graphics mode starts cleared to colour 0 with the adapter's power-on palette,
    // the colour at the mode's largest index, replace mode and the position at (0,0).
    // A text mode clears the screen to light grey on black and homes the cursor; mode
    // 259 has 50 rows on a VGA, 43 on an EGA and 25 elsewhere.
    int setVideoMode(int mode);
    // Rows obtained (43 or 50 where the adapter has them), 0 when unchanged.
    int setTextRows(int rows);
    VideoConfig config() const;
    bool isGraphics() const { return graphics_; }
    int mode() const { return mode_; }

    // --- graphics ------------------------------------------------------------------
    int width() const { return width_; }    // pixels across (0 in text mode)
    int height() const { return height_; }  // pixels down
    int numColors() const { return numColors_; }
    // The pixel operations are inline: a render calls them for every pixel.
    void setColor(int colour) {  // brought into range, see storedColour
        colour_ = storedColour(colour);
    }
    int color() const { return colour_; }
    void setWriteMode(WriteMode m) { writeMode_ = m; }
    WriteMode writeMode() const { return writeMode_; }
    void setPixel(int x, int y) {  // current colour; off-screen ignored
        if (!onScreen(x, y)) return;
        pixels_[index(x, y)] = static_cast<uint8_t>(colour_);
        touch();
    }
    void putPixel(int x, int y, int colour) {  // setColor(colour) then setPixel
        setColor(colour);
        setPixel(x, y);
    }
    int getPixel(int x, int y) const {
        return onScreen(x, y) ? pixels_[index(x, y)] : -1;
    }  // -1 off the screen
    // putPixel down a column: colours[k] at (x, y + k) for k < count (count > 0), the
    // current colour left at the last one's; with direction -1 up it, at (x, y - k). For a
    // renderer plotting whole runs.
    void putColumn(int x, int y, const int16_t* colours, int count, int direction = 1);
    void moveTo(int x, int y);
    int currentX() const { return curX_; }
    int currentY() const { return curY_; }
    void lineTo(int x, int y);  // honours the write mode
    void line(int x1, int y1, int x2, int y2);
    // control 3 fills (always replace), 2 outlines (honours the write mode).
    void rectangle(int control, int x1, int y1, int x2, int y2);
    // Stroked-font text, top-left at the current position, current colour, replace;
    // drawn uiScale() times larger, with strokes as thick.
    void outText(std::string_view text);
    // Registers the stroked font; negative when the file cannot be used.
    int registerFont(const std::string& path);
    bool hasFont() const { return font_ != nullptr; }
    // Why the last registerFont failed ("ROMAN.FON: cannot open"), empty after success.
    const std::string& fontError() const { return fontError_; }
    // Pixels that outText would advance for `text` (0 without a font).
    int textWidth(std::string_view text) const;

    // Saved rectangles: a 4-byte header (width, height, little-endian 16-bit) + pixels.
    std::size_t imageSize(int x1, int y1, int x2, int y2) const;
    void getImage(int x1, int y1, int x2, int y2, std::vector<uint8_t>& buffer) const;
    void putImage(int x, int y, const std::vector<uint8_t>& buffer);

    // --- palette ---------------------------------------------------------------------
    ColourValue remapPalette(int index, ColourValue value);   // returns the previous value
    void remapAllPalette(const PaletteTable& table);          // adapter converts values
    void loadDacBlock(const uint8_t rgb[768]);                // VGA: all 256 registers
    const PaletteTable& palette() const { return palette_; }  // what is displayed

    // --- text screen --------------------------------------------------------------------
    int textRows() const { return textRows_; }
    void gotoXY(int x, int y);
    int whereX() const { return cursorX_; }
    int whereY() const { return cursorY_; }
    void textColor(int c) { textFg_ = static_cast<uint8_t>(c & 15); }
    void textBackground(int c) { textBg_ = static_cast<uint8_t>(c & 7); }
    int textFg() const { return textFg_; }
    int textBg() const { return textBg_; }
    void clrScr();  // background colour, cursor home
    // At the cursor, which advances. On a graphics screen the character is drawn into
    // the framebuffer in an 8-pixel-wide cell (8 lines high below 350 lines, else 16),
    // in the text colour on colour 0, as console output in a graphics mode appears.
    void writeChar(uint8_t ch);
    void writeText(std::string_view text);
    void writeLine(std::string_view text);  // then to the start of the next row
    // Cell with its own colours, cursor moved just after it.
    void putCell(int x, int y, uint8_t ch, uint8_t fg, uint8_t bg);
    const TextCell& cell(int x, int y) const;                      // 1-based
    const std::vector<TextCell>& cells() const { return cells_; }  // row-major, 80 wide

    // Framebuffer of width() x height() colour indices, row-major.
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // The framebuffer for a renderer that stores colours itself, from several threads at
    // once, each writing pixels of its own (setPixel would share the current colour):
    // counted as one change. A colour is stored as storedColour gives it.
    uint8_t* writablePixels() {
        touch();
        return pixels_.data();
    }
    int storedColour(int colour) const { return storedColour(colour, numColors_); }
    // The rule a colour is stored by with numColors colours: the magnitude, folded into
    // 1..numColors - 1 when it lies above numColors - 1.
    static int storedColour(int colour, int numColors) {
        if (colour >= 0 && colour < numColors) return colour;
        const long long c = colour < 0 ? -static_cast<long long>(colour) : colour;
        const long long top = numColors - 1;
        return static_cast<int>(c <= top ? c : c % top + 1);
    }
    // Grows by one with every change a viewer would see; backends present on change.
    uint64_t revision() const { return revision_; }

    // Poster renders: a graphics surface of any size with the colours and palette of
    // `mode`. Returns 0 when the adapter cannot show the mode.
    int setCustomSurface(int mode, int width, int height);
    static constexpr int kMaxSurfaceSide = 16384;

    // --- the Window mode -----------------------------------------------------------------
    // The backend tells the pixel size of its window (headless: the size it was given),
    // which offers the Window mode; setting that mode takes the size told last. Sides are
    // kept within 1..kMaxSurfaceSide.
    void setWindowSize(int width, int height);
    bool windowModeOffered() const { return windowWidth_ > 0; }
    int windowWidth() const { return windowWidth_; }
    int windowHeight() const { return windowHeight_; }
    // How many times larger the program draws its own graphics text and the boxes around
    // it, so that they stay readable on a large Window mode: 1 in every other mode.
    int uiScale() const { return uiScale_; }

private:
    // Copies only through snapshot and restore: every field, the font shared (it never
    // changes once registered).
    Video(const Video&) = default;
    Video& operator=(const Video&) = default;

    void plot(int x, int y, bool xorMode);  // off-screen ignored; revision unchanged
    bool onScreen(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }
    void drawLine(int x1, int y1, int x2, int y2, bool xorMode);
    void enterGraphics(int mode, int width, int height, int colours);
    void resetTextScreen(int rows);
    void scrollUp();
    void newLine();
    void writeGraphicsChar(uint8_t ch);
    int consoleColumns() const;  // cursor range: text cells, or graphics cells
    int consoleRows() const;
    int graphicsCellHeight() const;
    ColourValue shownColour(ColourValue value) const;  // what the adapter can show
    void touch() { ++revision_; }

    Adapter adapter_;
    bool graphics_ = false;
    int mode_ = kTextModeColour;
    int width_ = 0;
    int height_ = 0;
    int numColors_ = 16;
    int colour_ = 15;
    int curX_ = 0;
    int curY_ = 0;
    WriteMode writeMode_ = WriteMode::Replace;
    std::vector<uint8_t> pixels_;
    PaletteTable palette_{};
    std::shared_ptr<const StrokeFont> font_;
    std::string fontError_;
    int windowWidth_ = 0;  // 0: no Window mode
    int windowHeight_ = 0;
    int uiScale_ = 1;

    int textRows_ = 25;
    int cursorX_ = 1;
    int cursorY_ = 1;
    uint8_t textFg_ = 7;
    uint8_t textBg_ = 0;
    std::vector<TextCell> cells_;
    uint64_t revision_ = 0;
};

// Power-on palette of `mode` on `adapter` (entries beyond the mode's colours are 0).
PaletteTable defaultPalette(Adapter adapter, int mode);
// The 16 text colours as 6-bit colour values.
const std::array<ColourValue, 16>& textColours();

}  // namespace vesper

// The virtual PC's display. Sections: adapters and their modes, power-on palettes,
// mode switching, graphics primitives, saved rectangles, palette registers, the text
// screen. Everything works on the plain memory declared in video.h.
#include "platform/video.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/strokefont.h"
#include "platform/vgaglyphs.h"

namespace vesper {

namespace {

constexpr int kTextColumns = 80;

bool isTextMode(int mode) {
    return mode == kTextModeColour || mode == kTextModeFont8 || mode == kTextModeMono;
}

// A graphics mode that this adapter can show; null otherwise.
const VideoModeInfo* shownMode(Adapter a, int mode) {
    const VideoModeInfo* m = videoModeForNumber(mode);
    return m && adapterShows(a, *m) ? m : nullptr;
}

// Rows the 8-line font gives: 50 on a VGA, 43 on an EGA, none elsewhere.
int font8Rows(Adapter a, int wanted) {
    if (a == Adapter::Vga) return wanted == 43 ? 43 : 50;
    if (a == Adapter::Ega) return 43;
    return 0;
}

constexpr ColourValue rgb(int r, int g, int b) {
    return static_cast<ColourValue>(r) | (static_cast<ColourValue>(g) << 8) |
           (static_cast<ColourValue>(b) << 16);
}

// The 16 colours of the EGA/CGA text and 16-colour graphics modes.
constexpr std::array<ColourValue, 16> kStandard16 = {
    rgb(0, 0, 0),    rgb(0, 0, 42),   rgb(0, 42, 0),   rgb(0, 42, 42),
    rgb(42, 0, 0),   rgb(42, 0, 42),  rgb(42, 21, 0),  rgb(42, 42, 42),
    rgb(21, 21, 21), rgb(21, 21, 63), rgb(21, 63, 21), rgb(21, 63, 63),
    rgb(63, 21, 21), rgb(63, 21, 63), rgb(63, 63, 21), rgb(63, 63, 63),
};

int red(ColourValue v) { return static_cast<int>(v & 63); }
int green(ColourValue v) { return static_cast<int>((v >> 8) & 63); }
int blue(ColourValue v) { return static_cast<int>((v >> 16) & 63); }

// The VGA's default 256-colour registers: the 16 standard colours, a grey ramp, then
// nine rings of 24 hues (three intensities times three saturations), then black.
PaletteTable vgaDefault256() {
    PaletteTable t{};
    for (int i = 0; i < 16; ++i)
        t[static_cast<std::size_t>(i)] = kStandard16[static_cast<std::size_t>(i)];
    constexpr int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i)
        t[static_cast<std::size_t>(16 + i)] = rgb(greys[i], greys[i], greys[i]);
    constexpr int levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    std::size_t k = 32;
    for (const auto& l : levels) {
        // Around the colour wheel from blue: red up, blue down, green up, red down,
        // blue up, green down; each leg four steps, the last one shared with the start.
        int r = l[0], g = l[0], b = l[4];
        int idx[3] = {0, 0, 4};  // level index of r, g, b
        int* comp[3] = {&r, &g, &b};
        const int legs[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
        t[k++] = rgb(r, g, b);
        for (int leg = 0; leg < 6; ++leg) {
            int c = legs[leg][0];
            int steps = leg == 5 ? 3 : 4;
            for (int s = 0; s < steps; ++s) {
                idx[c] += legs[leg][1];
                *comp[c] = l[idx[c]];
                t[k++] = rgb(r, g, b);
            }
        }
    }
    assert(k == 248);
    return t;  // 248..255 stay black
}

ColourValue nearestOf(ColourValue v, const ColourValue* choices, int n) {
    int best = 0;
    long bestDist = std::numeric_limits<long>::max();
    for (int i = 0; i < n; ++i) {
        long dr = red(v) - red(choices[i]), dg = green(v) - green(choices[i]),
             db = blue(v) - blue(choices[i]);
        long d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return choices[best];
}

}  // namespace

PaletteTable defaultPalette(Adapter adapter, int mode) {
    PaletteTable t{};
    const VideoModeInfo* m = videoModeForNumber(mode);
    if (!m) return t;
    switch (m->colours) {
        case 2:
            t[1] = rgb(63, 63, 63);
            break;
        case 4:
            t[1] = kStandard16[3];
            t[2] = kStandard16[5];
            t[3] = kStandard16[7];
            break;
        case 16:
            for (std::size_t i = 0; i < 16; ++i) t[i] = kStandard16[i];
            break;
        default:
            t = vgaDefault256();
            break;
    }
    (void)adapter;  // every adapter that shows a mode powers it on alike
    return t;
}

const std::array<ColourValue, 16>& textColours() { return kStandard16; }

// --- modes -------------------------------------------------------------------------

Video::Video(Adapter adapter) : adapter_(adapter) {
    cells_.assign(static_cast<std::size_t>(kTextColumns * textRows_), TextCell{});
}

Video::~Video() = default;

std::unique_ptr<const Video> Video::snapshot() const {
    return std::unique_ptr<const Video>(new Video(*this));
}

void Video::restore(const Video& saved) {
    const uint64_t revision = revision_;
    *this = saved;
    revision_ = revision + 1;  // a viewer must present it again
}

int Video::setVideoMode(int mode) {
    if (isTextMode(mode)) {
        int rows = mode == kTextModeFont8 ? font8Rows(adapter_, 50) : 25;
        graphics_ = false;
        mode_ = mode;
        width_ = height_ = 0;
        pixels_.clear();
        pixels_.shrink_to_fit();
        numColors_ = 16;
        uiScale_ = 1;
        resetTextScreen(rows == 0 ? 25 : rows);
        return 1;
    }
    const VideoModeInfo* m = shownMode(adapter_, mode);
    if (!m) return 0;
    if (m == &kWindowMode) {
        if (!windowModeOffered()) return 0;
        enterGraphics(mode, windowWidth_, windowHeight_, m->colours);
        return 1;
    }
    enterGraphics(mode, m->width, m->height, m->colours);
    return 1;
}

void Video::setWindowSize(int width, int height) {
    windowWidth_ = std::clamp(width, 1, kMaxSurfaceSide);
    windowHeight_ = std::clamp(height, 1, kMaxSurfaceSide);
}

int Video::setCustomSurface(int mode, int width, int height) {
    const VideoModeInfo* m = shownMode(adapter_, mode);
    if (!m) return 0;
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return 0;
    enterGraphics(mode, width, height, m->colours);
    return 1;
}

void Video::enterGraphics(int mode, int width, int height, int colours) {
    graphics_ = true;
    mode_ = mode;
    width_ = width;
    height_ = height;
    numColors_ = colours;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A big surface gets large pages where the system offers them: a pass that plots
    // column by column touches a page of the surface every row or two, more pages than
    // the processor keeps at hand once the picture is a few thousand rows tall.
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    if (size >= 2 * kLargePage && size > pixels_.capacity()) {
        pixels_ = std::vector<uint8_t>();
        pixels_.reserve(size);
        const auto start = reinterpret_cast<std::uintptr_t>(pixels_.data());
        const std::uintptr_t from = (start + kLargePage - 1) & ~(kLargePage - 1);
        const std::uintptr_t to = (start + size) & ~(kLargePage - 1);
        if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#endif
    pixels_.assign(size, 0);
    palette_ = defaultPalette(adapter_, mode);
    colour_ = storedColour(colours - 1);
    // The fixed modes keep the sizes their menus were made for; a Window mode grows them
    // by whole steps of 640x480.
    uiScale_ = mode == kWindowMode.number ? std::max(1, std::min(width / 640, height / 480)) : 1;
    curX_ = curY_ = 0;
    writeMode_ = WriteMode::Replace;
    cursorX_ = cursorY_ = 1;
    touch();
}

int Video::setTextRows(int rows) {
    if (rows != 43 && rows != 50) return 0;
    int got = font8Rows(adapter_, rows);
    if (got == 0) return 0;
    graphics_ = false;
    mode_ = kTextModeFont8;
    width_ = height_ = 0;
    pixels_.clear();
    numColors_ = 16;
    uiScale_ = 1;
    resetTextScreen(got);
    return got;
}

VideoConfig Video::config() const {
    VideoConfig c;
    c.pixelsAcross = static_cast<int16_t>(std::min(width_, 32767));
    c.pixelsDown = static_cast<int16_t>(std::min(height_, 32767));
    c.textColumns = kTextColumns;
    c.textRows = static_cast<int16_t>(textRows_);
    c.numColors = static_cast<int16_t>(numColors_);
    c.bitsPerPixel = static_cast<int16_t>(numColors_ == 2    ? 1
                                          : numColors_ == 4  ? 2
                                          : numColors_ == 16 ? 4
                                                             : 8);
    c.videoPages = 1;
    c.mode = static_cast<int16_t>(mode_);
    c.adapter = static_cast<int16_t>(adapter_);
    c.monitor = adapter_ == Adapter::Hercules ? 1 : 0;  // 1: monochrome monitor
    c.adapterMemory = adapter_ == Adapter::Cga ? 16 : adapter_ == Adapter::Hercules ? 64 : 256;
    return c;
}

// --- graphics ----------------------------------------------------------------------

void Video::plot(int x, int y, bool xorMode) {
    if (!onScreen(x, y)) return;
    uint8_t& p = pixels_[index(x, y)];
    uint8_t c = static_cast<uint8_t>(colour_);
    p = xorMode ? static_cast<uint8_t>(p ^ c) : c;
}

void Video::putColumn(int x, int y, const int16_t* colours, int count, int direction) {
    assert(count > 0 && (direction == 1 || direction == -1));
    // The entries k of the run whose rows y + direction * k lie on the screen.
    const int64_t top = y;
    const int64_t onFrom = direction > 0 ? -top : top - (height_ - 1);
    const int64_t onTo = direction > 0 ? height_ - top : top + 1;
    const int first = static_cast<int>(std::clamp<int64_t>(onFrom, 0, count));
    const int end = static_cast<int>(std::clamp<int64_t>(onTo, 0, count));
    if (x >= 0 && x < width_ && first < end) {
        uint8_t* p = pixels_.data() + index(x, static_cast<int>(top + direction * first));
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width_) * direction;
        for (int k = first; k < end; ++k, p += stride) {
            const int c = colours[k];
            *p = static_cast<uint8_t>(storedColour(c));
        }
        touch();
    }
    setColor(colours[count - 1]);
}

void Video::moveTo(int x, int y) {
    curX_ = x;
    curY_ = y;
}

void Video::drawLine(int x1, int y1, int x2, int y2, bool xorMode) {
    // Nothing to draw when both ends lie beyond the same edge.
    if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= width_ && x2 >= width_) ||
        (y1 >= height_ && y2 >= height_))
        return;
    long long dx = std::llabs(static_cast<long long>(x2) - x1);
    long long dy = -std::llabs(static_cast<long long>(y2) - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    long long err = dx + dy;
    long long x = x1, y = y1;
    for (;;) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_)
            plot(static_cast<int>(x), static_cast<int>(y), xorMode);
        if (x == x2 && y == y2) break;
        long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    touch();
}

void Video::lineTo(int x, int y) {
    drawLine(curX_, curY_, x, y, writeMode_ == WriteMode::Xor);
    curX_ = x;
    curY_ = y;
}

void Video::line(int x1, int y1, int x2, int y2) {
    drawLine(x1, y1, x2, y2, writeMode_ == WriteMode::Xor);
}

void Video::rectangle(int control, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (control == 3) {
        int cx1 = std::max(x1, 0), cy1 = std::max(y1, 0);
        int cx2 = std::min(x2, width_ - 1), cy2 = std::min(y2, height_ - 1);
        for (int y = cy1; y <= cy2; ++y)
            for (int x = cx1; x <= cx2; ++x) plot(x, y, false);
        touch();
        return;
    }
    // Outline: every pixel of the border exactly once, so an exclusive-or box drawn
    // twice leaves the screen as it was.
    bool xorMode = writeMode_ == WriteMode::Xor;
    drawLine(x1, y1, x2, y1, xorMode);
    if (y2 != y1) drawLine(x1, y2, x2, y2, xorMode);
    if (y2 - y1 >= 2) {
        drawLine(x1, y1 + 1, x1, y2 - 1, xorMode);
        if (x2 != x1) drawLine(x2, y1 + 1, x2, y2 - 1, xorMode);
    }
    touch();
}

void Video::outText(std::string_view text) {
    if (!font_) return;
    // Lines of text stand 10 pixels apart, so a whole glyph, descenders included, must
    // fit in 10 rows below the current position.
    const int k = uiScale_;
    auto scaled = [k](long units) { return k * StrokeFont::toPixels(units); };
    long penUnits = 0;
    for (unsigned char ch : text) {
        const StrokeGlyph& g = font_->glyph(ch);
        for (const auto& stroke : g.strokes) {
            auto px = [&](const StrokePoint& p) { return curX_ + scaled(penUnits + p.x - g.left); };
            auto py = [&](const StrokePoint& p) {
                return curY_ + scaled(p.y - StrokeFont::kCapTop);
            };
            // A pen k pixels square: the stroke drawn k x k times, shifted a pixel each.
            for (int oy = 0; oy < k; ++oy)
                for (int ox = 0; ox < k; ++ox) {
                    if (stroke.size() == 1) plot(px(stroke[0]) + ox, py(stroke[0]) + oy, false);
                    for (std::size_t i = 1; i < stroke.size(); ++i)
                        drawLine(px(stroke[i - 1]) + ox, py(stroke[i - 1]) + oy, px(stroke[i]) + ox,
                                 py(stroke[i]) + oy, false);
                }
        }
        penUnits += g.right - g.left;
    }
    curX_ += scaled(penUnits);
    touch();
}

int Video::textWidth(std::string_view text) const {
    if (!font_) return 0;
    long units = 0;
    for (unsigned char ch : text) units += font_->glyph(ch).right - font_->glyph(ch).left;
    return uiScale_ * StrokeFont::toPixels(units);
}

int Video::registerFont(const std::string& path) {
    std::string error;
    auto font = StrokeFont::load(path, &error);
    if (!font) {
        fontError_ = error;
        return -1;
    }
    font_ = std::move(font);
    fontError_.clear();
    return 0;
}

// --- saved rectangles ----------------------------------------------------------------

std::size_t Video::imageSize(int x1, int y1, int x2, int y2) const {
    std::size_t w = static_cast<std::size_t>(std::llabs(static_cast<long long>(x2) - x1) + 1);
    std::size_t h = static_cast<std::size_t>(std::llabs(static_cast<long long>(y2) - y1) + 1);
    return 4 + w * h;
}

void Video::getImage(int x1, int y1, int x2, int y2, std::vector<uint8_t>& buffer) const {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The header holds 16-bit sizes; a larger rectangle cannot be saved.
    long long w = static_cast<long long>(x2) - x1 + 1, h = static_cast<long long>(y2) - y1 + 1;
    assert(w <= 65535 && h <= 65535);
    if (w > 65535 || h > 65535) {
        buffer.clear();
        return;
    }
    buffer.assign(4 + static_cast<std::size_t>(w * h), 0);
    buffer[0] = static_cast<uint8_t>(w & 0xFF);
    buffer[1] = static_cast<uint8_t>(w >> 8);
    buffer[2] = static_cast<uint8_t>(h & 0xFF);
    buffer[3] = static_cast<uint8_t>(h >> 8);
    // What lies off the screen reads as 0; the rest is copied a row at a time (a box
    // saved over a small picture is mostly off it).
    const long long left = std::max<long long>(x1, 0);
    const long long right = std::min<long long>(x2, static_cast<long long>(width_) - 1);
    const long long top = std::max<long long>(y1, 0);
    const long long bottom = std::min<long long>(y2, static_cast<long long>(height_) - 1);
    if (left > right) return;
    for (long long y = top; y <= bottom; ++y)
        std::memcpy(buffer.data() + 4 + (y - y1) * w + (left - x1),
                    pixels_.data() + y * width_ + left, static_cast<std::size_t>(right - left + 1));
}

void Video::putImage(int x, int y, const std::vector<uint8_t>& buffer) {
    if (buffer.size() < 4) return;
    std::size_t w = buffer[0] | (buffer[1] << 8), h = buffer[2] | (buffer[3] << 8);
    if (buffer.size() - 4 < w * h) return;  // a short buffer is not a saved image
    for (std::size_t row = 0; row < h; ++row) {
        long long py = static_cast<long long>(y) + static_cast<long long>(row);
        if (py < 0 || py >= height_) continue;
        for (std::size_t col = 0; col < w; ++col) {
            long long px = static_cast<long long>(x) + static_cast<long long>(col);
            if (px < 0 || px >= width_) continue;
            pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(px)] = buffer[4 + row * w + col];
        }
    }
    touch();
}

// --- palette -------------------------------------------------------------------------

ColourValue Video::shownColour(ColourValue value) const {
    value &= 0x3F3F3F;  // the registers keep six bits of each component
    switch (adapter_) {
        case Adapter::Vga:
            return value;
        case Adapter::Ega: {
            auto q = [](int c) { return (c + 10) / 21 * 21; };  // nearest of 0, 21, 42, 63
            return rgb(q(red(value)), q(green(value)), q(blue(value)));
        }
        case Adapter::Cga:
            return nearestOf(value, kStandard16.data(), 16);
        case Adapter::Hercules:
            return value;
    }
    return value;
}

ColourValue Video::remapPalette(int index, ColourValue value) {
    assert(index >= 0 && index < 256);
    if (index < 0 || index >= 256) return 0;
    ColourValue previous = palette_[static_cast<std::size_t>(index)];
    if (adapter_ == Adapter::Hercules) return previous;  // no palette registers
    palette_[static_cast<std::size_t>(index)] = shownColour(value);
    touch();
    return previous;
}

void Video::remapAllPalette(const PaletteTable& table) {
    if (adapter_ == Adapter::Hercules) return;
    for (std::size_t i = 0; i < 256; ++i) palette_[i] = shownColour(table[i]);
    touch();
}

void Video::loadDacBlock(const uint8_t rgbBlock[768]) {
    if (adapter_ == Adapter::Hercules) return;
    for (std::size_t i = 0; i < 256; ++i)
        palette_[i] = shownColour(rgb(rgbBlock[3 * i], rgbBlock[3 * i + 1], rgbBlock[3 * i + 2]));
    touch();
}

// --- text screen ---------------------------------------------------------------------

void Video::resetTextScreen(int rows) {
    textRows_ = rows;
    // A mode set clears the screen to light grey on black, as the BIOS does; the
    // colours for following text stay as the program set them.
    cells_.assign(static_cast<std::size_t>(kTextColumns * rows), TextCell{' ', 7, 0});
    cursorX_ = cursorY_ = 1;
    touch();
}

void Video::gotoXY(int x, int y) {
    if (x < 1 || x > consoleColumns() || y < 1 || y > consoleRows()) return;  // as the console does
    cursorX_ = x;
    cursorY_ = y;
}

int Video::consoleColumns() const { return graphics_ ? std::max(width_ / 8, 1) : kTextColumns; }

int Video::consoleRows() const {
    return graphics_ ? std::max(height_ / graphicsCellHeight(), 1) : textRows_;
}

int Video::graphicsCellHeight() const { return height_ >= 350 ? 16 : 8; }

// Console output on a graphics screen, as the BIOS writes it: the glyph's cell is
// painted in the text colour on colour 0, and the cursor moves on without scrolling.
void Video::writeGraphicsChar(uint8_t ch) {
    const int cellH = graphicsCellHeight();
    const int x0 = (cursorX_ - 1) * 8, y0 = (cursorY_ - 1) * cellH;
    const int saved = colour_;
    const int fg = storedColour(textFg_);
    for (int r = 0; r < cellH; ++r) {
        uint8_t bits = cellH == 16 ? kVgaGlyphs8x16[ch][r] : kVgaGlyphs8x8[ch][r];
        for (int b = 0; b < 8; ++b) {
            colour_ = (bits & (0x80 >> b)) ? fg : 0;
            plot(x0 + b, y0 + r, false);
        }
    }
    colour_ = saved;
    touch();
    if (cursorX_ < consoleColumns()) {
        ++cursorX_;
    } else if (cursorY_ < consoleRows()) {
        cursorX_ = 1;
        ++cursorY_;
    } else {
        cursorX_ = 1;
    }
}

void Video::clrScr() {
    std::fill(cells_.begin(), cells_.end(), TextCell{' ', textFg_, textBg_});
    cursorX_ = cursorY_ = 1;
    touch();
}

void Video::scrollUp() {
    std::move(cells_.begin() + kTextColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kTextColumns, cells_.end(), TextCell{' ', textFg_, textBg_});
}

void Video::newLine() {
    cursorX_ = 1;
    if (graphics_) {
        if (cursorY_ < consoleRows()) ++cursorY_;
        return;
    }
    if (cursorY_ < textRows_) {
        ++cursorY_;
    } else {
        scrollUp();
    }
    touch();
}

void Video::writeChar(uint8_t ch) {
    switch (ch) {
        case '\r':
            cursorX_ = 1;
            return;
        case '\n':
            // The console's line feed keeps the column; writeLine sends both.
            if (cursorY_ < consoleRows()) {
                ++cursorY_;
            } else if (!graphics_) {  // a graphics screen does not scroll
                scrollUp();
                touch();
            }
            return;
        case '\b':
            if (cursorX_ > 1) --cursorX_;
            return;
        case 7:
            return;  // the bell makes no picture
        default:
            break;
    }
    if (graphics_) {
        writeGraphicsChar(ch);
        return;
    }
    cells_[static_cast<std::size_t>((cursorY_ - 1) * kTextColumns + (cursorX_ - 1))] =
        TextCell{ch, textFg_, textBg_};
    touch();
    if (cursorX_ < kTextColumns) {
        ++cursorX_;
    } else {
        newLine();
    }
}

void Video::writeText(std::string_view text) {
    for (unsigned char c : text) writeChar(c);
}

void Video::writeLine(std::string_view text) {
    writeText(text);
    newLine();
}

void Video::putCell(int x, int y, uint8_t ch, uint8_t fg, uint8_t bg) {
    if (x < 1 || x > kTextColumns || y < 1 || y > textRows_) return;
    cells_[static_cast<std::size_t>((y - 1) * kTextColumns + (x - 1))] =
        TextCell{ch, static_cast<uint8_t>(fg & 15), static_cast<uint8_t>(bg & 7)};
    if (x < kTextColumns) {
        cursorX_ = x + 1;
        cursorY_ = y;
    } else if (y < textRows_) {
        cursorX_ = 1;
        cursorY_ = y + 1;
    } else {
        cursorX_ = x;
        cursorY_ = y;
    }
    touch();
}

const TextCell& Video::cell(int x, int y) const {
    static const TextCell kOutside{};
    if (x < 1 || x > kTextColumns || y < 1 || y > textRows_) return kOutside;
    return cells_[static_cast<std::size_t>((y - 1) * kTextColumns + (x - 1))];
}

}  // namespace vesper

// Pictures out of the program and help inside it, through the whole program: a save writes
// NAME.FRC, NAME.XPT and NAME.png and says where; F2 writes the screen as shown to a
// numbered PNG; F1 shows the key reference wherever a command is awaited and gives the
// screen back as it was, the key that closes it going nowhere else.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e.h"
#include "platform/video.h"

namespace {

namespace fs = std::filesystem;

const std::string kRender = "{Left}{Left}{Left}{Enter}";  // from the start-up bar
const std::string kPicture = kRender + "1{Space}";        // one pass, time box closed

// A PNG read without the program's own reader: the chunks taken apart here, the image
// data inflated with zlib and its rows unfiltered, so that a fault in the writer cannot
// hide behind the same fault in the reader. Indexed pictures of 1..8 bits and 8-bit RGB.
struct Decoded {
    int width = 0, height = 0;
    bool indexed = false;
    std::vector<uint32_t> pixels;   // an index, or 0xRRGGBB
    std::vector<uint32_t> palette;  // 0xRRGGBB
};

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

std::optional<Decoded> decodePng(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    static const uint8_t kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) return std::nullopt;
    Decoded d;
    int depth = 0, colourType = -1;
    std::vector<uint8_t> compressed;
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = be32(&b[at]);
        if (at + 12 + length > b.size()) return std::nullopt;
        const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
        const uint8_t* data = &b[at + 8];
        if (type == "IHDR") {
            d.width = static_cast<int>(be32(data));
            d.height = static_cast<int>(be32(data + 4));
            depth = data[8];
            colourType = data[9];
            if (data[12] != 0) return std::nullopt;  // no interlacing here
        } else if (type == "PLTE") {
            for (uint32_t i = 0; i + 2 < length; i += 3)
                d.palette.push_back(uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 |
                                    data[i + 2]);
        } else if (type == "IDAT") {
            compressed.insert(compressed.end(), data, data + length);
        }
        at += 12 + length;
    }
    d.indexed = colourType == 3;
    if (!(d.indexed && depth >= 1 && depth <= 8) && !(colourType == 2 && depth == 8))
        return std::nullopt;
    const int bitsPerPixel = d.indexed ? depth : 24;
    const std::size_t stride = (static_cast<std::size_t>(d.width) * bitsPerPixel + 7) / 8;
    std::vector<uint8_t> raw((stride + 1) * static_cast<std::size_t>(d.height));
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, compressed.data(), compressed.size()) != Z_OK ||
        rawSize != raw.size())
        return std::nullopt;
    const std::size_t bpp = std::max(1, bitsPerPixel / 8);
    std::vector<uint8_t> prev(stride, 0), row(stride);
    for (int y = 0; y < d.height; ++y) {
        const uint8_t* line = &raw[static_cast<std::size_t>(y) * (stride + 1)];
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, up = prev[i],
                      c = i >= bpp ? prev[i - bpp] : 0;
            int predicted = 0;
            switch (line[0]) {
                case 0:
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = up;
                    break;
                case 3:
                    predicted = (a + up) / 2;
                    break;
                case 4: {
                    const int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up),
                              pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
                    break;
                }
                default:
                    return std::nullopt;
            }
            row[i] = static_cast<uint8_t>(line[1 + i] + predicted);
        }
        for (int x = 0; x < d.width; ++x) {
            if (d.indexed) {
                const std::size_t bit = static_cast<std::size_t>(x) * depth;
                const int shift = 8 - depth - static_cast<int>(bit % 8);
                d.pixels.push_back((row[bit / 8] >> shift) & ((1u << depth) - 1));
            } else {
                const uint8_t* p = &row[static_cast<std::size_t>(x) * 3];
                d.pixels.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
            }
        }
        prev = row;
    }
    return d;
}

std::vector<uint32_t> widened(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

constexpr uint8_t kInk = 3;  // the colour of the notes' text

// Where colour kInk lies in rows [first, last] of a picture, cut to its bounding box: the
// shape of text in the stroked font.
std::vector<std::string> inkOf(const std::vector<uint8_t>& pixels, int width, int first, int last) {
    int x0 = width, x1 = -1, y0 = last + 1, y1 = -1;
    for (int y = first; y <= last; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<std::size_t>(y * width + x)] == kInk) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    std::vector<std::string> rows;
    for (int y = y0; y <= y1; ++y) {
        std::string r;
        for (int x = x0; x <= x1; ++x)
            r += pixels[static_cast<std::size_t>(y * width + x)] == kInk ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

// The same lines drawn in the program's font, 10 pixels apart.
std::vector<std::string> inkOfText(const std::vector<std::string>& lines, int mode) {
    vesper::Video v;
    EXPECT_GE(v.registerFont((fs::path(VESPERLYN_EXE).parent_path() / "ROMAN.FON").string()), 0);
    v.setVideoMode(mode);
    v.setColor(kInk);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        v.moveTo(2, 2 + 10 * static_cast<int>(i));
        v.outText(lines[i]);
    }
    return inkOf(v.pixels(), v.width(), 0, 10 * static_cast<int>(lines.size()) + 2);
}

// Rows [first, height) of two pictures are the same.
bool sameBelow(const vesper::IndexedPng& a, const vesper::IndexedPng& b, int first) {
    const std::size_t from = static_cast<std::size_t>(first * a.width);
    return a.pixels.size() == b.pixels.size() &&
           std::equal(a.pixels.begin() + static_cast<std::ptrdiff_t>(from), a.pixels.end(),
                      b.pixels.begin() + static_cast<std::ptrdiff_t>(from));
}

}  // namespace

TEST(PicturesOut, SaveWritesThreeFilesAndTheStripNamesThemUntilTheNextKey) {
    // A short folder of its own, so that the note's second line is known in full.
    const fs::path folder = "/tmp/vo-" + std::to_string(::getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    const e2e::Run run = e2e::runHeadless(kPicture + "{shot menu}2" + folder.string() +
                                          "/TEST{Enter}{shot saved}3{shot view}7{Esc}");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* ext : {".FRC", ".XPT", ".png"})
        EXPECT_TRUE(fs::exists(folder / (std::string("TEST") + ext))) << ext;

    // The PNG holds the picture without the menu: what "3" then shows.
    const auto png = decodePng(folder / "TEST.png");
    const auto view = e2e::picture(run, "view");
    ASSERT_TRUE(png && view);
    EXPECT_TRUE(png->indexed);
    EXPECT_EQ(png->width, 320);
    EXPECT_EQ(png->height, 200);
    EXPECT_EQ(png->pixels, widened(view->pixels));
    EXPECT_EQ(png->palette, view->palette);

    // The note over the top, on the menu as it was redrawn; the rest of the screen as it was.
    const auto menu = e2e::picture(run, "menu");
    const auto saved = e2e::picture(run, "saved");
    ASSERT_TRUE(menu && saved);
    EXPECT_EQ(inkOf(saved->pixels, 320, 0, 23),
              inkOfText({"Saved TEST.FRC, TEST.XPT and TEST.png", "in " + folder.string()}, 19));
    EXPECT_TRUE(sameBelow(*saved, *menu, 25));
    fs::remove_all(folder);
}

TEST(PicturesOut, F2WritesTheScreenAsShownUnderTheNextFreeNumber) {
    e2e::RunOptions options;
    options.files = {{"vesperlyn-0001.png", "not mine"}};
    // Over the picture (menu and all), then on the menu screen.
    const e2e::Run run = e2e::runHeadless(
        kPicture + "{shot menu}{F2}{shot note}3{shot view}7{shot bar}{F2}{shot barnote}{Esc}",
        options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream first(run.workDir / "vesperlyn-0001.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "not mine");

    const auto shot = decodePng(run.workDir / "vesperlyn-0002.png");
    const auto menu = e2e::picture(run, "menu");
    ASSERT_TRUE(shot && menu);
    EXPECT_TRUE(shot->indexed);
    EXPECT_EQ(shot->pixels, widened(menu->pixels));
    EXPECT_EQ(shot->palette, menu->palette);

    const auto note = e2e::picture(run, "note");
    ASSERT_TRUE(note);
    EXPECT_EQ(inkOf(note->pixels, 320, 0, 11), inkOfText({"Saved vesperlyn-0002.png"}, 19));
    EXPECT_FALSE(inkOf(note->pixels, 320, 12, 23).empty()) << "the folder on a second line";
    // The key after the note does what it always does: "3" shows the whole picture.
    const auto view = e2e::picture(run, "view");
    ASSERT_TRUE(view);
    EXPECT_FALSE(sameBelow(*view, *menu, 0)) << "the menu is gone in the view";
    EXPECT_TRUE(sameBelow(*view, *menu, 76));

    // A text screen is written as it looks, the note at its foot naming file and folder.
    const auto text = decodePng(run.workDir / "vesperlyn-0003.png");
    std::string error;
    const auto bar = vesper::readRgbPng(run.pngPath("bar").string(), &error);
    ASSERT_TRUE(text && bar) << error;
    EXPECT_FALSE(text->indexed);
    EXPECT_EQ(text->width, bar->width);
    EXPECT_EQ(text->pixels, bar->pixels);
    std::string foot;
    const std::vector<std::string> rows = run.text("barnote");
    const std::vector<std::string> before = run.text("bar");
    ASSERT_EQ(rows.size(), before.size());
    std::size_t changed = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] != before[i]) {
            changed = std::min(changed, i);
            foot += rows[i].substr(1);
        }
    EXPECT_NE(foot.find("Saved vesperlyn-0003.png"), std::string::npos) << foot;
    foot.erase(std::remove(foot.begin(), foot.end(), ' '), foot.end());
    std::string folder = run.workDir.string();
    folder.erase(std::remove(folder.begin(), folder.end(), ' '), folder.end());
    EXPECT_NE(foot.find("in" + folder), std::string::npos) << foot;
    EXPECT_GE(changed, rows.size() - 3) << "the note keeps to the foot of the screen";
}

TEST(Help, F1ShowsTheKeysAndAnyKeyReturnsToWhereItWas) {
    // Each screen that awaits a command: the keys that reach it, and keys that go on
    // from there. Escape closes the help, and is not seen by the screen below: in the
    // menus it would end the program, in the entry box cancel it.
    struct Case {
        const char* where;
        std::string reach, goOn;
    };
    const Case cases[] = {
        {"menu bar", "", "{Right}{Down}"},
        {"pull-down box", "{Right}{Down}", "{Down}{Enter}"},
        {"entry box", "{Right}{Enter}12", "5{Enter}"},
        {"render prompt", kRender, "1{Space}"},
        {"post-render menu", kPicture, "3"},
        {"zoom box", kPicture + "1{Right}{PgUp}", "{Left}{Enter}{Space}"},
        {"file-name prompt", kPicture + "2AB", "C{Esc}"},
        {"file browser", "{Left}{Enter}", "{Down}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const e2e::Run plain = e2e::runHeadless(c.reach + c.goOn + "{shot end}{Esc}{Esc}");
        const e2e::Run help = e2e::runHeadless(c.reach + "{shot before}{F1}{shot help}{Esc}" +
                                               "{shot back}" + c.goOn + "{shot end}{Esc}{Esc}");
        ASSERT_TRUE(help.hasShot("help") && help.hasShot("end")) << help.err;
        EXPECT_TRUE(e2e::screenMatches(help, "help", "help.txt"));
        // The screen comes back as it was, pixel for pixel and colour for colour.
        std::string error;
        const auto before = vesper::readRgbPng(help.pngPath("before").string(), &error);
        const auto back = vesper::readRgbPng(help.pngPath("back").string(), &error);
        ASSERT_TRUE(before && back) << error;
        EXPECT_EQ(back->pixels, before->pixels);
        EXPECT_EQ(help.text("back"), help.text("before"));
        const auto plainEnd = vesper::readRgbPng(plain.pngPath("end").string(), &error);
        const auto helpEnd = vesper::readRgbPng(help.pngPath("end").string(), &error);
        ASSERT_TRUE(plainEnd && helpEnd) << error;
        EXPECT_EQ(helpEnd->pixels, plainEnd->pixels) << "the run went on as without F1";
    }
}

// Indexed PNGs packed to the palette's bit depth: decoded here with libpng itself, they
// must hold the very pixels and palette of an 8-bit file that libpng writes from the same data.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <random>

#include "platform/pngio.h"

namespace vesper {
namespace {

struct Decoded {
    bool ok = false;
    int depth = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // one index a pixel
    std::vector<uint32_t> palette;
};

// libpng's own reading, with png_set_packing so every depth comes out a byte a pixel.
void decodeInto(FILE* f, Decoded* d) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        d->ok = false;
        return;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    d->width = static_cast<int>(png_get_image_width(png, info));
    d->height = static_cast<int>(png_get_image_height(png, info));
    d->depth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    int n = 0;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_PLTE(png, info, &plte, &n))
        for (int i = 0; i < n; ++i)
            d->palette.push_back((uint32_t(plte[i].red) << 16) | (uint32_t(plte[i].green) << 8) |
                                 plte[i].blue);
    png_set_packing(png);
    png_read_update_info(png, info);
    d->pixels.resize(static_cast<std::size_t>(d->width) * static_cast<std::size_t>(d->height));
    for (int y = 0; y < d->height; ++y)
        png_read_row(png, d->pixels.data() + static_cast<std::size_t>(y) * d->width, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    d->ok = true;
}

Decoded decode(const std::string& path) {
    Decoded d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d;
    decodeInto(f, &d);
    std::fclose(f);
    return d;
}

// The reference: an 8-bit indexed file written by libpng's defaults.
bool writeReference(FILE* f, const IndexedPng& img) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    for (uint32_t c : img.palette)
        plte.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    png_write_info(png, info);
    for (int y = 0; y < img.height; ++y)
        png_write_row(png, img.pixels.data() + static_cast<std::size_t>(y) * img.width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

TEST(PngDepth, PackedFilesHoldTheSamePixelsAndPaletteAsEightBitOnes) {
    struct Case {
        int colours;
        int depth;
    };
    // Every mode's colour count, and the counts just past a depth's reach.
    const Case cases[] = {{2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}};
    // Odd widths leave the last byte of each row part-filled; the tall one is a poster,
    // which is compressed with other settings.
    const std::pair<int, int> sizes[] = {{1, 5}, {3, 5}, {7, 5}, {641, 5}, {641, 1700}};
    std::mt19937 random(7);
    const std::string dir = ::testing::TempDir();
    for (const Case& c : cases)
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE("colours " + std::to_string(c.colours) + ", " + std::to_string(width) +
                         "x" + std::to_string(height));
            IndexedPng img;
            img.width = width;
            img.height = height;
            for (int i = 0; i < c.colours; ++i) img.palette.push_back(random() & 0xFFFFFF);
            for (int i = 0; i < width * img.height; ++i)
                img.pixels.push_back(static_cast<uint8_t>(random() % c.colours));
            // The highest index in the last pixel: packing must not lose the final bits.
            img.pixels.back() = static_cast<uint8_t>(c.colours - 1);
            std::string error;
            ASSERT_TRUE(writeIndexedPng(dir + "packed.png", img, &error)) << error;
            FILE* f = std::fopen((dir + "reference.png").c_str(), "wb");
            ASSERT_TRUE(f);
            ASSERT_TRUE(writeReference(f, img));
            std::fclose(f);

            const Decoded packed = decode(dir + "packed.png");
            const Decoded reference = decode(dir + "reference.png");
            ASSERT_TRUE(packed.ok);
            ASSERT_TRUE(reference.ok);
            EXPECT_EQ(packed.depth, c.depth);
            EXPECT_EQ(packed.width, reference.width);
            EXPECT_EQ(packed.height, reference.height);
            EXPECT_EQ(packed.pixels, reference.pixels);
            EXPECT_EQ(packed.palette, reference.palette);
            EXPECT_EQ(packed.palette, img.palette);

            // Our reader gives the same one byte a pixel.
            const auto back = readIndexedPng(dir + "packed.png", &error);
            ASSERT_TRUE(back) << error;
            EXPECT_EQ(back->pixels, img.pixels);
            EXPECT_EQ(back->palette, img.palette);
        }
}

}  // namespace
}  // namespace vesper

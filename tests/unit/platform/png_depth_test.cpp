// Indexed PNGs packed to the palette's bit depth: decoded here with libpng itself, they
// must hold the very pixels and palette of an 8-bit file that libpng writes from the same data.
// Big pictures, compressed in bands, are also taken apart chunk by chunk and inflated with
// zlib alone.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "platform/pngio.h"

namespace vesper {
namespace {

// The start of this process's scratch file names: other runs of these tests may share the
// temporary folder.
std::string scratchPrefix() {
    return ::testing::TempDir() + "png-" + std::to_string(getpid()) + "-";
}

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
    // Odd widths leave the last byte of each row part-filled. From a megapixel on, the
    // picture is compressed in bands: just below and at that size, and a tall poster.
    const std::pair<int, int> sizes[] = {{1, 5},       {3, 5},       {7, 5},     {641, 5},
                                         {1023, 1025}, {1024, 1024}, {641, 1700}};
    std::mt19937 random(7);
    const std::string dir = scratchPrefix();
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

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t big32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The pixels of a PNG of the writer's kind (indexed, Up-filtered rows) decoded without
// libpng: every chunk's CRC checked, the IDAT data joined and inflated by zlib (which checks
// the stream's Adler-32), the rows unfiltered and unpacked here. Empty when anything is wrong.
std::vector<uint8_t> decodeByHand(const std::vector<uint8_t>& file, int width, int height,
                                  int depth) {
    std::vector<uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = big32(&file[at]);
        if (at + 12 + length > file.size()) return {};
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &file[at + 4], length + 4));
        if (crc != big32(&file[at + 8 + length])) return {};
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            stream.insert(stream.end(), &file[at + 8], &file[at + 8 + length]);
        at += 12 + length;
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * depth + 7) / 8;
    std::vector<uint8_t> raw(static_cast<std::size_t>(height) * (rowBytes + 1));
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK ||
        size != raw.size())
        return {};
    std::vector<uint8_t> above(rowBytes, 0), pixels;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &raw[static_cast<std::size_t>(y) * (rowBytes + 1)];
        if (row[0] != 2) return {};  // Up, every row
        for (std::size_t i = 0; i < rowBytes; ++i)
            above[i] = static_cast<uint8_t>(above[i] + row[1 + i]);
        for (int x = 0; x < width; ++x) {
            const int bit = x * depth;
            pixels.push_back(static_cast<uint8_t>((above[bit / 8] >> (8 - depth - bit % 8)) &
                                                  ((1 << depth) - 1)));
        }
    }
    return pixels;
}

TEST(PngBands, BigPicturesInflateWholeAndAreTheSameFileOnAnyNumberOfThreads) {
    struct Case {
        int colours, depth, width, height;
    };
    // Every depth; odd sizes; pictures wider than a band is tall (a row or two a band);
    // a poster big enough for its bands to be larger than the smallest.
    const Case cases[] = {{2, 1, 1283, 1000},   {4, 2, 1025, 1031}, {16, 4, 1921, 1441},
                          {256, 8, 1031, 1025}, {16, 4, 16384, 67}, {256, 8, 16384, 65},
                          {256, 8, 4099, 2111}};
    const std::string dir = scratchPrefix();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours, " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        // Like a fractal: runs of a colour that go on from row to row, so that most filtered
        // bytes are zero and runs cross every band boundary, with noise between them.
        IndexedPng img;
        img.width = c.width;
        img.height = c.height;
        for (int i = 0; i < c.colours; ++i)
            img.palette.push_back((uint32_t(i) * 0x010203) & 0xFFFFFF);
        std::mt19937 random(11);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                img.pixels.push_back(static_cast<uint8_t>((x / 37 + y / 53) % 7 == 0
                                                              ? random() % c.colours
                                                              : (x / 91 + y / 29) % c.colours));
        img.pixels.back() = static_cast<uint8_t>(c.colours - 1);

        std::string error;
        std::vector<uint8_t> first;
        for (int threads : {1, 3, 0}) {
            ASSERT_TRUE(writeIndexedPng(dir + "banded.png", img, &error, threads)) << error;
            const std::vector<uint8_t> file = readAll(dir + "banded.png");
            if (first.empty()) first = file;
            EXPECT_EQ(file, first) << "written on " << threads << " threads";
        }
        // Threads lent by the caller, which the bands take instead of starting their own:
        // as many as asked, or fewer than asked.
        for (int most : {64, 2, 1}) {
            int asked = 0;
            const PngThreads lent = [most, &asked](int count, const std::function<void(int)>& job) {
                asked = count;
                std::vector<std::thread> others;
                for (int i = 1; i < std::min(count, most); ++i) others.emplace_back(job, i);
                job(0);
                for (std::thread& t : others) t.join();
            };
            ASSERT_TRUE(writeIndexedPng(dir + "banded.png", img.width, img.height,
                                        img.pixels.data(), img.palette, &error, 0, lent))
                << error;
            EXPECT_EQ(readAll(dir + "banded.png"), first) << "on " << most << " lent threads";
            EXPECT_GT(asked, 1) << "the lent threads were not asked for";
        }
        EXPECT_EQ(decodeByHand(first, c.width, c.height, c.depth), img.pixels);
        const Decoded libpng = decode(dir + "banded.png");
        ASSERT_TRUE(libpng.ok);
        EXPECT_EQ(libpng.depth, c.depth);
        EXPECT_EQ(libpng.pixels, img.pixels);
        EXPECT_EQ(libpng.palette, img.palette);
    }
}

TEST(PngBands, AnIndexOutsideThePaletteIsRefusedInAnyBand) {
    const std::string dir = scratchPrefix();
    IndexedPng img{1024, 1024, std::vector<uint8_t>(1024 * 1024, 3), {}};
    for (int i = 0; i < 16; ++i) img.palette.push_back(uint32_t(i));
    for (std::size_t at : {std::size_t{0}, img.pixels.size() / 2, img.pixels.size() - 1}) {
        SCOPED_TRACE("pixel " + std::to_string(at));
        std::remove((dir + "outside.png").c_str());
        std::vector<uint8_t> pixels = img.pixels;
        img.pixels[at] = 16;
        std::string error;
        EXPECT_FALSE(writeIndexedPng(dir + "outside.png", img, &error));
        EXPECT_NE(error.find("pixel outside the palette"), std::string::npos) << error;
        EXPECT_FALSE(std::ifstream(dir + "outside.png").good());
        img.pixels = pixels;
    }
}

}  // namespace
}  // namespace vesper

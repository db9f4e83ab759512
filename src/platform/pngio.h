// Reading and writing PNG files: indexed pictures (graphics shots, posters) and
// RGB pictures (how a text screen looks). Readers are for tests and converters.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesper {

struct IndexedPng {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;    // width * height colour indices, row-major
    std::vector<uint32_t> palette;  // 0xRRGGBB per entry, 8-bit components
};

// Threads a caller already has running, lent to the compression of a big picture: calls
// job(i) for i = 0 .. count - 1 (or fewer, as many as it has), each on a thread of its
// own and job(0) on the caller's, and returns when all are through. Without them the
// writer starts threads of its own, which costs more than a picture's bands take.
using PngThreads = std::function<void(int count, const std::function<void(int)>& job)>;

// Writes an indexed PNG of 1, 2, 4 or 8 bits a pixel, the fewest that hold the palette's
// entries (2, 4, 16 or 256). The palette needs 1..256 entries; every pixel must index
// one of them. False with "PATH: reason" in `error` on failure. A picture of a megapixel
// or more is compressed on `threads` threads (0: one per core); the file does not depend
// on how many.
bool writeIndexedPng(const std::string& path, const IndexedPng& image, std::string* error,
                     int threads = 0);
// The same from a pixel buffer of width * height indices (no copy of large pictures).
bool writeIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const std::vector<uint32_t>& palette, std::string* error, int threads = 0,
                     const PngThreads& lent = {});

// The same PNG as bytes in `out`, for a caller that writes it together with other files.
// False with the reason in `error` (and `out` empty) on failure.
bool encodeIndexedPng(int width, int height, const uint8_t* pixels,
                      const std::vector<uint32_t>& palette, std::vector<uint8_t>& out,
                      std::string* error, int threads = 0);

// Writes an 8-bit RGB PNG from 0xRRGGBB pixels.
bool writeRgbPng(const std::string& path, int width, int height,
                 const std::vector<uint32_t>& pixels, std::string* error);

// Reads an indexed PNG (any bit depth up to 8), one index per pixel. nullopt with a
// reason for a file that is missing, damaged or not colour-mapped.
std::optional<IndexedPng> readIndexedPng(const std::string& path, std::string* error);

// Reads any PNG as 0xRRGGBB pixels.
struct RgbPng {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
std::optional<RgbPng> readRgbPng(const std::string& path, std::string* error);

}  // namespace vesper

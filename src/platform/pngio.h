// Reading and writing PNG files: indexed pictures (graphics shots, posters) and
// RGB pictures (how a text screen looks). Readers are for tests and converters.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// --- posters in parts --------------------------------------------------------------

// Adds a tEXt chunk of `keyword` (1..79 Latin-1 characters) and `text` to a PNG file's
// bytes, just after its header. False, the bytes unchanged, when they are no PNG.
bool addPngText(std::vector<uint8_t>& png, const std::string& keyword, const std::string& text);

// Reads an indexed PNG a row at a time, so that a picture is never held whole: the
// header, palette and the text chunks before the image data are known once it is open.
class PngRowReader {
public:
    PngRowReader();
    ~PngRowReader();
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;

    // False with "PATH: reason" in `error` for a file that is missing, damaged, larger
    // than `maxSide` a side or not colour-mapped.
    bool open(const std::string& path, std::string* error, uint32_t maxSide = 1u << 16);
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint32_t>& palette() const { return palette_; }  // 0xRRGGBB
    // The text of the first tEXt chunk of `keyword`, or nullopt when there is none.
    std::optional<std::string> text(const std::string& keyword) const;
    // The next row, one index a byte, into `row` (width() bytes). False with the reason
    // in `error` when the file ends early or is damaged.
    bool readRow(uint8_t* row, std::string* error);
    void close();

private:
    struct State;
    State* state_ = nullptr;
    std::string path_;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> palette_;
    std::vector<std::pair<std::string, std::string>> texts_;
};

// Writes an indexed PNG a row at a time (rows of one index a byte), at the bit depth the
// palette needs as writeIndexedPng chooses it. A file is written under a hidden name
// beside it and renamed over it by finish, so a failed write leaves an earlier file as it
// was; a device (standard output, say) is written in place.
class PngRowWriter {
public:
    PngRowWriter();
    ~PngRowWriter();  // an unfinished file is removed
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // Sides from 1 to 2^31 - 1 (the format's limit), 1..256 palette entries.
    bool open(const std::string& path, int64_t width, int64_t height,
              const std::vector<uint32_t>& palette, std::string* error);
    // False, with the reason, when an index lies outside the palette or the write fails.
    bool writeRow(const uint8_t* row, std::string* error);
    bool finish(std::string* error);

private:
    struct State;
    State* state_ = nullptr;
    std::string path_, temporary_;
    int64_t width_ = 0;
    std::size_t entries_ = 0;
};

}  // namespace vesper

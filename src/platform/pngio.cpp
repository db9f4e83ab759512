// PNG files through libpng. libpng reports errors by longjmp, so the functions that call
// it keep their C++ objects outside the setjmp scope and hand it only plain pointers.
#include "platform/pngio.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace vesper {

namespace {

constexpr uint32_t kMaxSide = 1u << 16;  // larger PNGs are refused by the readers

struct ErrorSink {
    char message[200] = {0};
};

void onError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", msg);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

bool fail(std::string* error, const std::string& path, const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// Pictures of this many pixels or more are written with the fast settings.
constexpr uint64_t kFastFromPixels = uint64_t{1} << 20;

// Bits per pixel for a palette of `entries` colours: 1, 2, 4 or 8.
int depthFor(int entries) {
    if (entries <= 2) return 1;
    if (entries <= 4) return 2;
    if (entries <= 16) return 4;
    return 8;
}

// Rows are handed over as pointers into one contiguous buffer; the file is made in memory.
// Indexed rows hold one index a byte and are packed to the palette's bit depth here.
bool writeRows(std::vector<uint8_t>* out, int width, int height, int colourType,
               const png_color* palette, int paletteSize, const uint8_t* data, int rowBytes,
               ErrorSink* sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, onError, onWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, flushNothing);
    const int depth = palette ? depthFor(paletteSize) : 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        png_set_PLTE(png, info, palette, paletteSize);
        // A screen-sized picture costs a few milliseconds at libpng's defaults. In a poster
        // the time counts: fractal pictures are long runs of one colour in rows much like
        // the row above, which the Up filter turns to zeros and run-length matching packs
        // tighter than the defaults do, in a fraction of their time.
        if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) >= kFastFromPixels) {
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
            png_set_compression_strategy(png, Z_RLE);
            png_set_compression_level(png, 1);
        }
    }
    png_write_info(png, info);
    if (depth < 8) png_set_packing(png);
    for (int y = 0; y < height; ++y)
        png_write_row(png, data + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The file is written whole under a temporary name and then renamed, so a failed write
// (a full disk, a file-size limit) leaves an earlier file of that name as it was.
bool writeFile(const std::string& path, int width, int height, int colourType,
               const std::vector<png_color>& palette, const uint8_t* data, int rowBytes,
               std::string* error) {
    std::vector<uint8_t> bytes;
    ErrorSink sink;
    if (!writeRows(&bytes, width, height, colourType, palette.empty() ? nullptr : palette.data(),
                   static_cast<int>(palette.size()), data, rowBytes, &sink))
        return fail(error, path, sink.message[0] ? sink.message : "cannot be encoded");
    const IoResult written = FileSystem().writeFileAtomic(path, bytes);
    if (!written.ok) {
        // The message names the file without its folder; the reason follows ": ".
        const std::size_t colon = written.message.rfind(": ");
        return fail(
            error, path,
            colon == std::string::npos ? written.message : written.message.substr(colon + 2));
    }
    return true;
}

struct ReadResult {
    png_uint_32 width = 0, height = 0;
    int paletteSize = 0;
    png_color palette[256];
};

// Reads the header, then (when `want` accepts it) the rows into `out`, grown by `grow`.
// mode 0: indexed, one byte per pixel; mode 1: RGB, three bytes per pixel.
bool readRows(FILE* f, int mode, ReadResult* r, std::vector<uint8_t>* out, ErrorSink* sink) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, onError, onWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_bytep* volatile rows = nullptr;  // volatile: set after setjmp, freed after longjmp
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_init_io(png, f);
    png_read_info(png, info);
    r->width = png_get_image_width(png, info);
    r->height = png_get_image_height(png, info);
    int colourType = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (mode == 0) {
        if (colourType != PNG_COLOR_TYPE_PALETTE) {
            std::snprintf(sink->message, sizeof sink->message, "not an indexed PNG");
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        png_colorp plte = nullptr;
        int n = 0;
        if (png_get_PLTE(png, info, &plte, &n) && n > 0 && n <= 256) {
            r->paletteSize = n;
            std::memcpy(r->palette, plte, sizeof(png_color) * static_cast<std::size_t>(n));
        }
        if (depth < 8) png_set_packing(png);
    } else {
        if (depth == 16) png_set_strip_16(png);
        if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_strip_alpha(png);
    }
    png_read_update_info(png, info);
    std::size_t rowBytes = png_get_rowbytes(png, info);
    std::size_t want = mode == 0 ? r->width : r->width * 3u;
    if (rowBytes != want) {
        std::snprintf(sink->message, sizeof sink->message, "unexpected row layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    out->resize(rowBytes * r->height);
    rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * r->height));
    for (png_uint_32 y = 0; y < r->height; ++y) rows[y] = out->data() + y * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool readFile(const std::string& path, int mode, ReadResult& r, std::vector<uint8_t>& data,
              std::string* error) {
    // Regular files only: O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(error, path, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return fail(error, path, why);
    }
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        return fail(error, path, std::strerror(e));
    }
    ErrorSink sink;
    bool ok = readRows(f, mode, &r, &data, &sink);
    std::fclose(f);
    if (!ok) return fail(error, path, sink.message[0] ? sink.message : "cannot read");
    return true;
}

// The palette of an indexed picture as libpng takes it, or why the picture cannot be one.
const char* indexedPalette(int width, int height, const uint8_t* pixels,
                           const std::vector<uint32_t>& palette, std::vector<png_color>& plte) {
    if (width <= 0 || height <= 0 || !pixels) return "empty picture";
    if (palette.empty() || palette.size() > 256) return "palette needs 1 to 256 entries";
    for (uint32_t c : palette)
        plte.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                 static_cast<png_byte>(c)});
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i)
        if (pixels[i] >= plte.size()) return "pixel outside the palette";
    return nullptr;
}

}  // namespace

bool writeIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const std::vector<uint32_t>& palette, std::string* error) {
    std::vector<png_color> plte;
    if (const char* why = indexedPalette(width, height, pixels, palette, plte))
        return fail(error, path, why);
    return writeFile(path, width, height, PNG_COLOR_TYPE_PALETTE, plte, pixels, width, error);
}

bool encodeIndexedPng(int width, int height, const uint8_t* pixels,
                      const std::vector<uint32_t>& palette, std::vector<uint8_t>& out,
                      std::string* error) {
    std::vector<png_color> plte;
    out.clear();
    if (const char* why = indexedPalette(width, height, pixels, palette, plte)) {
        if (error) *error = why;
        return false;
    }
    ErrorSink sink;
    if (!writeRows(&out, width, height, PNG_COLOR_TYPE_PALETTE, plte.data(),
                   static_cast<int>(plte.size()), pixels, width, &sink)) {
        if (error) *error = sink.message[0] ? sink.message : "cannot be encoded";
        out.clear();
        return false;
    }
    return true;
}

bool writeIndexedPng(const std::string& path, const IndexedPng& image, std::string* error) {
    if (image.pixels.size() != static_cast<std::size_t>(std::max(image.width, 0)) *
                                   static_cast<std::size_t>(std::max(image.height, 0)))
        return fail(error, path, "picture size does not match its pixels");
    return writeIndexedPng(path, image.width, image.height, image.pixels.data(), image.palette,
                           error);
}

bool writeRgbPng(const std::string& path, int width, int height,
                 const std::vector<uint32_t>& pixels, std::string* error) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return fail(error, path, "picture size does not match its pixels");
    std::vector<uint8_t> data(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        data[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        data[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        data[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return writeFile(path, width, height, PNG_COLOR_TYPE_RGB, {}, data.data(), width * 3, error);
}

std::optional<IndexedPng> readIndexedPng(const std::string& path, std::string* error) {
    ReadResult r;
    IndexedPng out;
    if (!readFile(path, 0, r, out.pixels, error)) return std::nullopt;
    out.width = static_cast<int>(r.width);
    out.height = static_cast<int>(r.height);
    for (int i = 0; i < r.paletteSize; ++i)
        out.palette.push_back((uint32_t(r.palette[i].red) << 16) |
                              (uint32_t(r.palette[i].green) << 8) | r.palette[i].blue);
    return out;
}

std::optional<RgbPng> readRgbPng(const std::string& path, std::string* error) {
    ReadResult r;
    std::vector<uint8_t> data;
    if (!readFile(path, 1, r, data, error)) return std::nullopt;
    RgbPng out;
    out.width = static_cast<int>(r.width);
    out.height = static_cast<int>(r.height);
    out.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] =
            (uint32_t(data[3 * i]) << 16) | (uint32_t(data[3 * i + 1]) << 8) | data[3 * i + 2];
    return out;
}

}  // namespace vesper

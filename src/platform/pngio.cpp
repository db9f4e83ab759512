// PNG files through libpng. libpng reports errors by longjmp, so the functions that call
// it keep their C++ objects outside the setjmp scope and hand it only plain pointers.
// Indexed pictures of a megapixel and more (posters) are written here instead: filtered,
// packed and deflated in bands on every core, the bands joined into one zlib stream.
#include "platform/pngio.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Indexed pictures of this many pixels or more are written in bands.
constexpr uint64_t kBandedFromPixels = uint64_t{1} << 20;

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
    // A screen-sized picture costs a few milliseconds at libpng's defaults; posters are
    // written in bands instead (below).
    if (palette) png_set_PLTE(png, info, palette, paletteSize);
    png_write_info(png, info);
    if (depth < 8) png_set_packing(png);
    for (int y = 0; y < height; ++y)
        png_write_row(png, data + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// --- big indexed pictures in bands ---
//
// Fractal pictures are long runs of one colour in rows much like the row above, which the
// Up filter turns to zeros and run-length matching packs tight at level 1. The rows are
// cut into bands, each filtered, packed and deflated on its own on whichever thread is
// free (a raw deflate stream ended by a sync flush, the last one finished); the bands in
// order are one zlib stream, whose checksum is combined from theirs, carried by IDAT
// chunks of several bands each, whose CRCs are combined the same way. The cut depends on
// the picture's size alone, so the file is the same whatever the number of threads.

// Bands of at least 32 KB, whose block headers and flushes cost a few bytes in a thousand,
// and about 64 of them in a poster: a picture of a few megapixels has several for every
// core, so that the cores finish together instead of waiting for one with a band too many.
constexpr std::size_t kBandMinBytes = std::size_t{32} << 10;
constexpr std::size_t kBandMaxBytes = std::size_t{1} << 20;
constexpr std::size_t kBandsWanted = 64;
// IDAT chunks of at most this much, as decoders that read a chunk whole would like.
constexpr std::size_t kChunkMaxBytes = std::size_t{8} << 20;

struct Band {
    int firstRow = 0;
    int endRow = 0;
    std::vector<uint8_t> data;  // its part of the zlib stream
    uLong crc = 0;              // CRC-32 of `data`
    uLong adler = 1;            // Adler-32 of the band's filtered bytes
    uLong length = 0;           // how many filtered bytes
    bool ok = false;
    bool outside = false;  // a pixel indexes no palette entry
};

void putBig32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

void appendBig32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[4];
    putBig32(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
}

void appendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data,
                 std::size_t size) {
    appendBig32(out, static_cast<uint32_t>(size));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    appendBig32(out, static_cast<uint32_t>(crc32(0, &out[at], static_cast<uInt>(size + 4))));
}

// Packs one row of indices at `depth` bits, the leftmost pixel in the highest bits, and
// answers the largest index in it. (An index too large for the depth packs to nonsense,
// which the caller refuses by the answer.)
unsigned packRow(const uint8_t* row, int width, int depth, uint8_t* out) {
    int x = 0;
    std::size_t o = 0;
    unsigned largest = 0;
#if defined(__SSE2__)
    __m128i top = _mm_setzero_si128();
    if (depth == 8) {
        for (; x + 16 <= width; x += 16, o += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            top = _mm_max_epu8(top, v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
        }
    } else if (depth == 4) {
        // Each 16-bit lane holds two pixels, the left one low: (left << 4) | right.
        const __m128i highNibble = _mm_set1_epi16(0x00F0);
        for (; x + 32 <= width; x += 32, o += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 16));
            top = _mm_max_epu8(top, _mm_max_epu8(a, b));
            const __m128i pa =
                _mm_or_si128(_mm_and_si128(_mm_slli_epi16(a, 4), highNibble), _mm_srli_epi16(a, 8));
            const __m128i pb =
                _mm_or_si128(_mm_and_si128(_mm_slli_epi16(b, 4), highNibble), _mm_srli_epi16(b, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(pa, pb));
        }
    }
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), top);
    for (uint8_t lane : lanes) largest = std::max<unsigned>(largest, lane);
#endif
    const int perByte = 8 / depth;
    for (; x < width; x += perByte, ++o) {
        unsigned byte = 0;
        for (int k = 0; k < perByte; ++k) {
            const unsigned p = x + k < width ? row[x + k] : 0;
            largest = std::max(largest, p);
            byte = (byte << depth) | p;
        }
        out[o] = static_cast<uint8_t>(byte);
    }
    return largest;
}

// The Up filter: each byte less the one above it.
void subtractRow(const uint8_t* row, const uint8_t* above, std::size_t n, uint8_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i),
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i))));
#endif
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
}

// A worker's own: its deflate stream (raw, at the fast settings) and scratch buffers.
struct BandWorker {
    z_stream z{};
    std::vector<uint8_t> filtered, deflated;
};

// Filters, packs and deflates one band. The first band begins with the zlib header; the
// stream's checksum is added to the last one once every band is done.
void encodeBand(Band& band, int width, const uint8_t* pixels, int depth, int entries, bool first,
                bool last, BandWorker& worker) {
    std::vector<uint8_t>& filtered = worker.filtered;
    z_stream& z = worker.z;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * depth + 7) / 8;
    const std::size_t stride = static_cast<std::size_t>(width);
    std::vector<uint8_t> above(rowBytes, 0), packed(rowBytes);
    if (band.firstRow > 0)
        packRow(pixels + (band.firstRow - 1) * stride, width, depth, above.data());
    const std::size_t rows = static_cast<std::size_t>(band.endRow - band.firstRow);
    filtered.resize(rows * (rowBytes + 1));
    unsigned largest = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const uint8_t* row = pixels + (band.firstRow + r) * stride;
        largest = std::max(largest, packRow(row, width, depth, packed.data()));
        uint8_t* out = &filtered[r * (rowBytes + 1)];
        out[0] = 2;  // Up
        subtractRow(packed.data(), above.data(), rowBytes, out + 1);
        std::swap(above, packed);
    }
    if (largest >= static_cast<unsigned>(entries)) {
        band.outside = true;
        return;
    }
    band.length = static_cast<uLong>(filtered.size());
    band.adler = adler32(1, filtered.data(), static_cast<uInt>(filtered.size()));

    if (deflateReset(&z) != Z_OK) return;
    const std::size_t head = first ? 2 : 0;
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(filtered.size())) + 16;
    std::vector<uint8_t>& deflated = worker.deflated;
    deflated.resize(head + bound);
    if (first) {
        deflated[0] = 0x78;  // deflate, 32 KB window
        deflated[1] = 0x01;  // the fastest level; 0x7801 is a multiple of 31
    }
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = &deflated[head];
    z.avail_out = static_cast<uInt>(bound);
    const int done = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (z.avail_in != 0 || done != (last ? Z_STREAM_END : Z_OK)) return;
    // Only what it takes is kept: a poster's bands are held until every one is done.
    band.data.assign(deflated.begin(),
                     deflated.begin() + static_cast<std::ptrdiff_t>(head + (bound - z.avail_out)));
    band.crc = crc32(0, band.data.data(), static_cast<uInt>(band.data.size()));
    band.ok = true;
}

// How many threads to use: `threads` when given, otherwise one per core.
int threadCount(int threads) {
    if (threads > 0) return threads;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The whole file of a big indexed picture; false with a reason in `why`.
bool encodeBanded(std::vector<uint8_t>* out, int width, int height, const uint8_t* pixels,
                  const std::vector<png_color>& palette, int threads, const PngThreads& lent,
                  const char** why) {
    const int entries = static_cast<int>(palette.size());
    const int depth = depthFor(entries);
    const std::size_t filteredRow = (static_cast<std::size_t>(width) * depth + 7) / 8 + 1;
    const std::size_t bandBytes =
        std::clamp(filteredRow * static_cast<std::size_t>(height) / kBandsWanted, kBandMinBytes,
                   kBandMaxBytes);
    const int rowsPerBand =
        static_cast<int>(std::clamp<std::size_t>(bandBytes / filteredRow, 1, INT32_MAX));
    std::vector<Band> bands;
    for (int y = 0; y < height; y += rowsPerBand) {
        Band band;
        band.firstRow = y;
        band.endRow = static_cast<int>(std::min<int64_t>(int64_t{y} + rowsPerBand, height));
        bands.push_back(std::move(band));
    }

    // Each worker takes the next band until none is left. One that runs out of memory
    // stops; the bands it left undone are done here afterwards, one at a time.
    std::atomic<std::size_t> next{0};
    auto work = [&](bool all) {
        BandWorker worker;
        if (deflateInit2(&worker.z, 1, Z_DEFLATED, -15, 9, Z_RLE) != Z_OK) return;
        try {
            if (all) {
                for (std::size_t k = 0; k < bands.size(); ++k)
                    if (!bands[k].ok && !bands[k].outside)
                        encodeBand(bands[k], width, pixels, depth, entries, k == 0,
                                   k + 1 == bands.size(), worker);
            } else {
                for (std::size_t k; (k = next.fetch_add(1)) < bands.size();)
                    encodeBand(bands[k], width, pixels, depth, entries, k == 0,
                               k + 1 == bands.size(), worker);
            }
        } catch (const std::bad_alloc&) {
        }
        deflateEnd(&worker.z);
    };
    const int helpers = std::min<int>(threadCount(threads), static_cast<int>(bands.size())) - 1;
    if (lent && helpers > 0) {
        lent(helpers + 1, [&](int) { work(false); });
    } else {
        std::vector<std::thread> pool;
        pool.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
        try {
            for (int i = 0; i < helpers; ++i) pool.emplace_back(work, false);
        } catch (const std::system_error&) {
            // No more threads to be had: those running and this one do the work.
        }
        work(false);
        for (std::thread& t : pool) t.join();
    }
    work(true);

    std::size_t total = 8 + 25 + 12 + 3 * palette.size() + 12 + 4;
    for (const Band& band : bands) {
        if (band.outside) {
            *why = "pixel outside the palette";
            return false;
        }
        if (!band.ok) {
            *why = "cannot be compressed";
            return false;
        }
        total += band.data.size() + 12;
    }
    // The stream's checksum closes the last band.
    uLong adler = bands[0].adler;
    for (std::size_t k = 1; k < bands.size(); ++k)
        adler = adler32_combine(adler, bands[k].adler, static_cast<z_off_t>(bands[k].length));
    Band& end = bands.back();
    const std::size_t endSize = end.data.size();
    appendBig32(end.data, static_cast<uint32_t>(adler));
    end.crc = crc32(end.crc, &end.data[endSize], 4);

    out->clear();
    out->reserve(total);
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out->insert(out->end(), kSignature, kSignature + 8);
    uint8_t header[13];
    putBig32(header, static_cast<uint32_t>(width));
    putBig32(header + 4, static_cast<uint32_t>(height));
    header[8] = static_cast<uint8_t>(depth);
    header[9] = PNG_COLOR_TYPE_PALETTE;
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    appendChunk(*out, "IHDR", header, sizeof header);
    std::vector<uint8_t> plte;
    for (const png_color& c : palette) plte.insert(plte.end(), {c.red, c.green, c.blue});
    appendChunk(*out, "PLTE", plte.data(), plte.size());
    static constexpr uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
    for (std::size_t k = 0; k < bands.size();) {
        std::size_t size = bands[k].data.size();
        std::size_t e = k + 1;
        while (e < bands.size() && size + bands[e].data.size() <= kChunkMaxBytes)
            size += bands[e++].data.size();
        appendBig32(*out, static_cast<uint32_t>(size));
        out->insert(out->end(), kIdat, kIdat + 4);
        uLong crc = crc32(0, kIdat, 4);
        for (; k < e; ++k) {
            out->insert(out->end(), bands[k].data.begin(), bands[k].data.end());
            crc = crc32_combine(crc, bands[k].crc, static_cast<z_off_t>(bands[k].data.size()));
        }
        appendBig32(*out, static_cast<uint32_t>(crc));
    }
    appendChunk(*out, "IEND", nullptr, 0);
    return true;
}

// The file is written whole under a temporary name and then renamed, so a failed write
// (a full disk, a file-size limit) leaves an earlier file of that name as it was.
bool saveFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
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

bool writeFile(const std::string& path, int width, int height, int colourType,
               const std::vector<png_color>& palette, const uint8_t* data, int rowBytes,
               std::string* error) {
    std::vector<uint8_t> bytes;
    ErrorSink sink;
    if (!writeRows(&bytes, width, height, colourType, palette.empty() ? nullptr : palette.data(),
                   static_cast<int>(palette.size()), data, rowBytes, &sink))
        return fail(error, path, sink.message[0] ? sink.message : "cannot be encoded");
    return saveFile(path, bytes, error);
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
    return nullptr;
}

// The indexed PNG's bytes, or why it cannot be made.
const char* encodeIndexed(int width, int height, const uint8_t* pixels,
                          const std::vector<uint32_t>& palette, std::vector<uint8_t>& out,
                          int threads, ErrorSink& sink, const PngThreads& lent = {}) {
    std::vector<png_color> plte;
    if (const char* why = indexedPalette(width, height, pixels, palette, plte)) return why;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (count >= kBandedFromPixels) {
        const char* why = "cannot be encoded";
        return encodeBanded(&out, width, height, pixels, plte, threads, lent, &why) ? nullptr : why;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (pixels[i] >= plte.size()) return "pixel outside the palette";
    if (!writeRows(&out, width, height, PNG_COLOR_TYPE_PALETTE, plte.data(),
                   static_cast<int>(plte.size()), pixels, width, &sink))
        return sink.message[0] ? sink.message : "cannot be encoded";
    return nullptr;
}

}  // namespace

bool writeIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const std::vector<uint32_t>& palette, std::string* error, int threads,
                     const PngThreads& lent) {
    std::vector<uint8_t> bytes;
    ErrorSink sink;
    if (const char* why = encodeIndexed(width, height, pixels, palette, bytes, threads, sink, lent))
        return fail(error, path, why);
    return saveFile(path, bytes, error);
}

bool encodeIndexedPng(int width, int height, const uint8_t* pixels,
                      const std::vector<uint32_t>& palette, std::vector<uint8_t>& out,
                      std::string* error, int threads) {
    out.clear();
    ErrorSink sink;
    if (const char* why = encodeIndexed(width, height, pixels, palette, out, threads, sink)) {
        if (error) *error = why;
        out.clear();
        return false;
    }
    return true;
}

bool writeIndexedPng(const std::string& path, const IndexedPng& image, std::string* error,
                     int threads) {
    if (image.pixels.size() != static_cast<std::size_t>(std::max(image.width, 0)) *
                                   static_cast<std::size_t>(std::max(image.height, 0)))
        return fail(error, path, "picture size does not match its pixels");
    return writeIndexedPng(path, image.width, image.height, image.pixels.data(), image.palette,
                           error, threads);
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

// --- posters in parts: a text chunk, and rows read and written one at a time ---

bool addPngText(std::vector<uint8_t>& png, const std::string& keyword, const std::string& text) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::size_t kAfterHeader = 8 + 12 + 13;
    if (png.size() < kAfterHeader || std::memcmp(png.data(), kSignature, 8) != 0 ||
        std::memcmp(&png[12], "IHDR", 4) != 0 || keyword.empty() || keyword.size() > 79)
        return false;
    std::vector<uint8_t> data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    std::vector<uint8_t> chunk;
    appendChunk(chunk, "tEXt", data.data(), data.size());
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(kAfterHeader), chunk.begin(), chunk.end());
    return true;
}

namespace {

// A regular file opened for reading, or null with the reason in `why`.
FILE* openRegular(const std::string& path, std::string& why) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

}  // namespace

struct PngRowReader::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    ErrorSink sink;
};

namespace {

// The header and palette of an open reader, ready for its rows; false with the reason in
// the sink. Plain values only: libpng may jump out of it.
bool startRows(png_structp png, png_infop info, FILE* file, uint32_t maxSide, ErrorSink* sink) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, maxSide, maxSide);
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        std::snprintf(sink->message, sizeof sink->message, "not an indexed PNG");
        return false;
    }
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        std::snprintf(sink->message, sizeof sink->message, "interlaced");
        return false;
    }
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_get_image_width(png, info)) {
        std::snprintf(sink->message, sizeof sink->message, "unexpected row layout");
        return false;
    }
    return true;
}

bool readOneRow(png_structp png, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

}  // namespace

PngRowReader::PngRowReader() = default;
PngRowReader::~PngRowReader() { close(); }

void PngRowReader::close() {
    if (!state_) return;
    if (state_->png) png_destroy_read_struct(&state_->png, &state_->info, nullptr);
    if (state_->file) std::fclose(state_->file);
    delete state_;
    state_ = nullptr;
}

bool PngRowReader::open(const std::string& path, std::string* error, uint32_t maxSide) {
    close();
    path_ = path;
    width_ = height_ = 0;
    palette_.clear();
    texts_.clear();
    std::string why;
    FILE* file = openRegular(path, why);
    if (!file) return fail(error, path, why);
    state_ = new State;
    state_->file = file;
    state_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_->sink, onError, onWarning);
    if (state_->png) state_->info = png_create_info_struct(state_->png);
    if (!state_->info || !startRows(state_->png, state_->info, file, maxSide, &state_->sink)) {
        why = state_->sink.message[0] ? state_->sink.message : "cannot read";
        close();
        return fail(error, path, why);
    }
    width_ = static_cast<int>(png_get_image_width(state_->png, state_->info));
    height_ = static_cast<int>(png_get_image_height(state_->png, state_->info));
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(state_->png, state_->info, &plte, &entries))
        for (int i = 0; i < entries; ++i)
            palette_.push_back((uint32_t{plte[i].red} << 16) | (uint32_t{plte[i].green} << 8) |
                               plte[i].blue);
    png_textp texts = nullptr;
    const int count = png_get_text(state_->png, state_->info, &texts, nullptr);
    for (int i = 0; i < count; ++i)
        texts_.emplace_back(texts[i].key ? texts[i].key : "",
                            std::string(texts[i].text ? texts[i].text : "", texts[i].text_length));
    return true;
}

std::optional<std::string> PngRowReader::text(const std::string& keyword) const {
    for (const auto& [key, value] : texts_)
        if (key == keyword) return value;
    return std::nullopt;
}

bool PngRowReader::readRow(uint8_t* row, std::string* error) {
    if (!state_) return fail(error, path_, "not open");
    if (!readOneRow(state_->png, row)) {
        const std::string why = state_->sink.message[0] ? state_->sink.message : "cannot read";
        close();
        return fail(error, path_, why);
    }
    return true;
}

struct PngRowWriter::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    ErrorSink sink;
};

namespace {

bool startWriting(png_structp png, png_infop info, FILE* file, png_uint_32 width,
                  png_uint_32 height, const png_color* palette, int entries) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);
    png_init_io(png, file);
    const int depth = depthFor(entries);
    png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, entries);
    // As the banded writer does: rows much like the row above, long runs of one colour.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_set_compression_mem_level(png, 9);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    if (depth < 8) png_set_packing(png);
    return true;
}

bool writeOneRow(png_structp png, const uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool endWriting(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

PngRowWriter::PngRowWriter() = default;

PngRowWriter::~PngRowWriter() {
    if (!state_) return;
    if (state_->png) png_destroy_write_struct(&state_->png, &state_->info);
    if (state_->file) std::fclose(state_->file);
    delete state_;
    state_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool PngRowWriter::open(const std::string& path, int64_t width, int64_t height,
                        const std::vector<uint32_t>& palette, std::string* error) {
    assert(!state_);
    path_ = path;
    width_ = width;
    entries_ = palette.size();
    if (width < 1 || height < 1 || width > 0x7fffffff || height > 0x7fffffff)
        return fail(error, path, "sides must be 1 to 2147483647 pixels (the PNG format's limit)");
    if (palette.empty() || palette.size() > 256)
        return fail(error, path, "palette needs 1 to 256 entries");
    // A regular file (or none yet) is written beside and renamed; anything else in place.
    struct stat st {};
    std::string target = path;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        temporary_ = folder + "." + name + ".part-" + std::to_string(::getpid());
        target = temporary_;
    }
    state_ = new State;
    state_->file = std::fopen(target.c_str(), "wb");
    if (!state_->file) {
        const std::string why = std::strerror(errno);
        temporary_.clear();
        return fail(error, path, why);
    }
    state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state_->sink, onError, onWarning);
    if (state_->png) state_->info = png_create_info_struct(state_->png);
    std::vector<png_color> plte;
    for (uint32_t c : palette)
        plte.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                 static_cast<png_byte>(c)});
    if (!state_->info ||
        !startWriting(state_->png, state_->info, state_->file, static_cast<png_uint_32>(width),
                      static_cast<png_uint_32>(height), plte.data(), static_cast<int>(plte.size())))
        return fail(error, path, state_->sink.message[0] ? state_->sink.message : "cannot write");
    return true;
}

bool PngRowWriter::writeRow(const uint8_t* row, std::string* error) {
    if (!state_ || !state_->png) return fail(error, path_, "not open");
    uint8_t largest = 0;
    for (int64_t x = 0; x < width_; ++x) largest = std::max(largest, row[x]);
    if (largest >= entries_) return fail(error, path_, "pixel outside the palette");
    if (!writeOneRow(state_->png, row))
        return fail(error, path_, state_->sink.message[0] ? state_->sink.message : "cannot write");
    return true;
}

bool PngRowWriter::finish(std::string* error) {
    if (!state_ || !state_->png) return fail(error, path_, "not open");
    bool ok = endWriting(state_->png, state_->info);
    std::string why = state_->sink.message[0] ? state_->sink.message : "cannot write";
    png_destroy_write_struct(&state_->png, &state_->info);
    if (ok && (std::fflush(state_->file) != 0 || std::ferror(state_->file))) {
        ok = false;
        why = std::strerror(errno);
    }
    if (std::fclose(state_->file) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    state_->file = nullptr;
    if (ok && !temporary_.empty()) {
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
            ok = false;
            why = std::strerror(errno);
        } else {
            temporary_.clear();
        }
    }
    return ok ? true : fail(error, path_, why);
}

}  // namespace vesper

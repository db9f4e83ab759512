// Looks at and closes a real window for the window test:
//   window_probe cells WID ROWS OUT.png COL,ROW ...   grab the window, save it as OUT.png and
//       print, per text cell, the mean colour of its middle and whether it is uniform
//   window_probe pixels WID W H OUT.png X,Y ...       grab it and print the colour shown for
//       pixel (X, Y) of a W x H graphics screen
//   window_probe pngpixels FILE X,Y ...               the colours of pixels of a PNG file
//   window_probe compare WID SCREEN.png OUT.png       grab it and compare every pixel of a
//       screen picture with what the window shows for it: "mismatches N of M"
//   window_probe compare-own WID SCREEN.png OUT.png   the same for a picture of the Window
//       mode, which the window shows in its own shape instead of 4:3
//   window_probe close WID                            ask the window to close, as a window
//                                                     manager's close button does
// The screen is found where the program puts it: in the largest 4:3 area of the window,
// centred. "margin" reports the colour at the window's corner.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pngio.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: window_probe cells WID ROWS OUT.png COL,ROW ... | pixels WID W H OUT.png "
                 "X,Y ... | pngpixels FILE X,Y ... | compare[-own] WID SCREEN.png OUT.png | "
                 "close WID\n");
    return 2;
}

// A window that is not mapped yet cannot be grabbed: report it and let the caller retry,
// rather than Xlib's default of ending the process mid-line.
int xError(Display*, XErrorEvent* event) {
    std::fprintf(stderr, "window_probe: X error %d\n", static_cast<int>(event->error_code));
    std::exit(1);
}

int closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int shift(unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

struct Grab {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;           // 0xRRGGBB, row-major
    int dx = 0, dy = 0, dw = 0, dh = 0;  // where the screen is shown
    uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * w + x]; }
};

bool grab(Display* display, Window window, const char* out, Grab& g, long shapeW = 4,
          long shapeH = 3) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    g.w = attributes.width;
    g.h = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, g.w, g.h, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    g.rgb.resize(static_cast<std::size_t>(g.w) * g.h);
    const int rs = shift(image->red_mask), gs = shift(image->green_mask),
              bs = shift(image->blue_mask);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            g.rgb[static_cast<std::size_t>(y) * g.w + x] =
                static_cast<uint32_t>((((p & image->red_mask) >> rs) & 0xFF) << 16 |
                                      (((p & image->green_mask) >> gs) & 0xFF) << 8 |
                                      (((p & image->blue_mask) >> bs) & 0xFF));
        }
    XDestroyImage(image);
    std::string error;
    if (!vesper::writeRgbPng(out, g.w, g.h, g.rgb, &error))
        std::fprintf(stderr, "window_probe: %s\n", error.c_str());

    g.dw = g.w;
    g.dh = g.h;
    if (static_cast<long>(g.w) * shapeH > static_cast<long>(g.h) * shapeW)
        g.dw = static_cast<int>(g.h * shapeW / shapeH);
    else
        g.dh = static_cast<int>(g.w * shapeH / shapeW);
    g.dx = (g.w - g.dw) / 2;
    g.dy = (g.h - g.dh) / 2;
    std::printf("geometry %dx%d picture %dx%d+%d+%d\n", g.w, g.h, g.dw, g.dh, g.dx, g.dy);
    std::printf("margin %06X\n", g.at(1, 1));
    return true;
}

bool parsePair(const char* text, int* a, int* b) { return std::sscanf(text, "%d,%d", a, b) == 2; }

int cells(const Grab& g, int rows, int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        int col = 0, row = 0;
        if (!parsePair(argv[i], &col, &row) || col < 1 || col > 80 || row < 1 || row > rows)
            return usage();
        // The middle half of the cell, clear of the neighbours' rounding.
        const double cw = g.dw / 80.0, ch = g.dh / static_cast<double>(rows);
        const int x0 = g.dx + static_cast<int>((col - 1 + 0.25) * cw);
        const int x1 = g.dx + static_cast<int>((col - 1 + 0.75) * cw);
        const int y0 = g.dy + static_cast<int>((row - 1 + 0.25) * ch);
        const int y1 = g.dy + static_cast<int>((row - 1 + 0.75) * ch);
        unsigned long sum[3] = {0, 0, 0};
        long count = 0;
        bool uniform = true;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const uint32_t c = g.at(x, y);
                sum[0] += c >> 16;
                sum[1] += (c >> 8) & 0xFF;
                sum[2] += c & 0xFF;
                ++count;
                if (c != g.at(x0, y0)) uniform = false;
            }
        std::printf("%d,%d %02lX%02lX%02lX %s\n", col, row, sum[0] / count, sum[1] / count,
                    sum[2] / count, uniform ? "uniform" : "mixed");
    }
    return 0;
}

int pixels(const Grab& g, int width, int height, int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        int x = 0, y = 0;
        if (!parsePair(argv[i], &x, &y) || x < 0 || x >= width || y < 0 || y >= height)
            return usage();
        const int wx = g.dx + static_cast<int>((x + 0.5) * g.dw / width);
        const int wy = g.dy + static_cast<int>((y + 0.5) * g.dh / height);
        std::printf("%d,%d %06X\n", x, y, g.at(wx, wy));
    }
    return 0;
}

int pngPixels(const char* path, int argc, char** argv) {
    std::string error;
    const auto png = vesper::readRgbPng(path, &error);
    if (!png) {
        std::fprintf(stderr, "window_probe: %s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < argc; ++i) {
        int x = 0, y = 0;
        if (!parsePair(argv[i], &x, &y) || x < 0 || x >= png->width || y < 0 || y >= png->height)
            return usage();
        std::printf("%d,%d %06X\n", x, y,
                    png->pixels[static_cast<std::size_t>(y) * png->width + x]);
    }
    return 0;
}

int compare(const Grab& g, const char* path) {
    std::string error;
    const auto png = vesper::readRgbPng(path, &error);
    if (!png) {
        std::fprintf(stderr, "window_probe: %s\n", error.c_str());
        return 1;
    }
    long mismatches = 0;
    for (int y = 0; y < png->height; ++y)
        for (int x = 0; x < png->width; ++x) {
            const int wx = g.dx + static_cast<int>((x + 0.5) * g.dw / png->width);
            const int wy = g.dy + static_cast<int>((y + 0.5) * g.dh / png->height);
            const uint32_t want = png->pixels[static_cast<std::size_t>(y) * png->width + x];
            if (g.at(wx, wy) == want) continue;
            if (++mismatches <= 5)
                std::printf("at %d,%d window %06X screen %06X\n", x, y, g.at(wx, wy), want);
        }
    std::printf("mismatches %ld of %ld\n", mismatches, static_cast<long>(png->width) * png->height);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    if (std::strcmp(argv[1], "pngpixels") == 0) return pngPixels(argv[2], argc - 3, argv + 3);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_probe: no display\n");
        return 1;
    }
    XSetErrorHandler(xError);
    const Window window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    int result = 2;
    Grab g;
    if (std::strcmp(argv[1], "close") == 0 && argc == 3) {
        result = closeWindow(display, window);
    } else if (std::strcmp(argv[1], "cells") == 0 && argc >= 5) {
        result = grab(display, window, argv[4], g)
                     ? cells(g, std::atoi(argv[3]), argc - 5, argv + 5)
                     : 1;
    } else if (std::strcmp(argv[1], "pixels") == 0 && argc >= 6) {
        result = grab(display, window, argv[5], g)
                     ? pixels(g, std::atoi(argv[3]), std::atoi(argv[4]), argc - 6, argv + 6)
                     : 1;
    } else if (std::strcmp(argv[1], "compare") == 0 && argc == 5) {
        result = grab(display, window, argv[4], g) ? compare(g, argv[3]) : 1;
    } else if (std::strcmp(argv[1], "compare-own") == 0 && argc == 5) {
        std::string error;
        const auto png = vesper::readRgbPng(argv[3], &error);
        result = png && grab(display, window, argv[4], g, png->width, png->height)
                     ? compare(g, argv[3])
                     : 1;
    } else {
        usage();
    }
    XCloseDisplay(display);
    return result;
}

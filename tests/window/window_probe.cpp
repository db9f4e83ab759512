// Looks at and closes a real window for the window test:
//   window_probe cells WID ROWS OUT.png COL,ROW ...   grab the window, save it as OUT.png and
//       print, per text cell, the mean colour of its middle and whether it is uniform
//   window_probe close WID                             ask the window to close, as a window
//                                                      manager's close button does
// Cells are found the way the program lays the screen out: 80 columns by ROWS rows in the
// largest 4:3 area of the window, centred. "margin" reports the colour at the window's corner.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/pngio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: window_probe cells WID ROWS OUT.png COL,ROW ... | close WID\n");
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

int cells(Display* display, Window window, int rows, const char* out, int argc, char** argv) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return 1;
    const int w = attributes.width;
    const int h = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "window_probe: cannot grab the window\n");
        return 1;
    }
    std::vector<uint32_t> rgb(static_cast<std::size_t>(w) * h);
    const int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            rgb[static_cast<std::size_t>(y) * w + x] =
                static_cast<unsigned>((((p & image->red_mask) >> rs) & 0xFF) << 16 |
                                      (((p & image->green_mask) >> gs) & 0xFF) << 8 |
                                      (((p & image->blue_mask) >> bs) & 0xFF));
        }
    XDestroyImage(image);

    std::string error;
    if (!vesper::writeRgbPng(out, w, h, rgb, &error))
        std::fprintf(stderr, "window_probe: %s\n", error.c_str());

    int dw = w, dh = h;
    if (static_cast<long>(w) * 3 > static_cast<long>(h) * 4)
        dw = h * 4 / 3;
    else
        dh = w * 3 / 4;
    const int dx = (w - dw) / 2, dy = (h - dh) / 2;
    std::printf("geometry %dx%d picture %dx%d+%d+%d\n", w, h, dw, dh, dx, dy);
    std::printf("margin %06X\n", rgb[static_cast<std::size_t>(1) * w + 1]);

    for (int i = 0; i < argc; ++i) {
        int col = 0, row = 0;
        if (std::sscanf(argv[i], "%d,%d", &col, &row) != 2 || col < 1 || col > 80 || row < 1 ||
            row > rows)
            return usage();
        // The middle half of the cell, clear of the neighbours' rounding.
        const double cw = dw / 80.0, ch = dh / static_cast<double>(rows);
        const int x0 = dx + static_cast<int>((col - 1 + 0.25) * cw);
        const int x1 = dx + static_cast<int>((col - 1 + 0.75) * cw);
        const int y0 = dy + static_cast<int>((row - 1 + 0.25) * ch);
        const int y1 = dy + static_cast<int>((row - 1 + 0.75) * ch);
        unsigned long sum[3] = {0, 0, 0};
        long count = 0;
        bool uniform = true;
        const unsigned first = rgb[static_cast<std::size_t>(y0) * w + x0];
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const unsigned c = rgb[static_cast<std::size_t>(y) * w + x];
                sum[0] += c >> 16;
                sum[1] += (c >> 8) & 0xFF;
                sum[2] += c & 0xFF;
                ++count;
                if (c != first) uniform = false;
            }
        std::printf("%d,%d %02lX%02lX%02lX %s\n", col, row, sum[0] / count, sum[1] / count,
                    sum[2] / count, uniform ? "uniform" : "mixed");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_probe: no display\n");
        return 1;
    }
    XSetErrorHandler(xError);
    const Window window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    int result = 2;
    if (std::strcmp(argv[1], "close") == 0 && argc == 3)
        result = closeWindow(display, window);
    else if (std::strcmp(argv[1], "cells") == 0 && argc >= 5)
        result = cells(display, window, std::atoi(argv[3]), argv[4], argc - 5, argv + 5);
    else
        usage();
    XCloseDisplay(display);
    return result;
}

// F1 shows one text screen of every key and mouse action and puts back the screen it
// covered; F2 writes the screen as shown to a numbered PNG in the current folder. Both
// answer only where the program waits for a command, keys that those screens ignore.
#include "ui/commandkeys.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/keys.h"
#include "platform/pngio.h"
#include "platform/screenshot.h"

namespace vesper {

namespace {

// The title is on row 1, the columns start at row 3 and the footer takes this last row. The longer
// column has 21 lines and ends on row 23; more than 22 would run into the footer.
constexpr int kHelpRows = 25;
constexpr int kHeadingColour = 14;  // yellow
constexpr int kTextColour = 7;      // light grey
constexpr int kNoteColour = 3;      // the post-render menu's, readable in every mode

// Two columns of 40 characters; a line starting with '#' is a heading.
constexpr const char* kLeftColumn[] = {
    "#MENUS",
    " Left Right   the next bar item",
    " Up Down      the next row in a box",
    " Enter        choose the item or row",
    " Esc          close the box; on the",
    "              bar: leave the program",
    " Click        a bar item opens it, a",
    "              row chooses it, outside",
    "              the box closes it",
    "#NUMBER ENTRY",
    " 0-9 . -      type     Backspace erase",
    " Enter        keep     Esc      cancel",
    "#RENDER PROMPT",
    " 1 T G B      single pass, tesseral,",
    "              guessing, boundary trace",
    " Any key during a render stops it",
    "#FILE BROWSER",
    " Up Down      move     Enter      open",
    " 1-9 : ; ...  open that entry",
    " Esc          leave the browser",
};

constexpr const char* kRightColumn[] = {
    "#OVER A PICTURE",
    " 1 zoom box       2 save .FRC .XPT .png",
    " 3 view           4 cycle the palette",
    " 5 resume         6 map / set toggle",
    " 7 back to the menus  * iterations x2",
    " F2           save the screen as PNG",
    " Backspace    the previous picture",
    " Drag         zoom to the rectangle",
    " Click        zoom in 2x at the point",
    " Wheel        zoom 2x a notch there",
    " Right click  the previous picture",
    "#ZOOM BOX",
    " Arrows       move the box 1 pixel",
    " Shift/Ctrl+arrows         10 pixels",
    " PgUp PgDn    smaller / larger box",
    " Other keys   zoom to the box",
    " Mouse        the box follows it; the",
    "              wheel resizes the box",
    "#PALETTE CYCLING",
    " Space reverse, Enter new colours,",
    " any other key stops",
};

constexpr const char* kTitle = "VESPERLYN KEYS AND MOUSE";
constexpr const char* kFooter = "F1 shows this screen wherever a key is awaited.  Press any key.";

// Only lengthens: text already wider than the width comes back uncut.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// The help screen as rows of cells: the text, and the headings' rows and halves.
struct HelpRow {
    std::string left, right;
};

std::vector<HelpRow> helpRows() {
    std::vector<HelpRow> rows;
    // Runs to the longer column and fills the shorter with empty text, so the columns need not
    // have the same number of lines.
    const std::size_t n = std::max(std::size(kLeftColumn), std::size(kRightColumn));
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({i < std::size(kLeftColumn) ? kLeftColumn[i] : "",
                        i < std::size(kRightColumn) ? kRightColumn[i] : ""});
    return rows;
}

void writeHalf(Video& video, int column, int row, const std::string& text) {
    const bool heading = !text.empty() && text[0] == '#';
    video.textColor(heading ? kHeadingColour : kTextColour);
    video.gotoXY(column, row);
    // The '#' is replaced by a blank, not just removed, so headings start in the same column as
    // the lines below them, which begin with a space.
    video.writeText(heading ? " " + text.substr(1) : text);
}

void drawHelp(Video& video) {
    // A Hercules adapter goes straight to the monochrome text mode; the others try the colour mode
    // and fall back to monochrome when it is refused.
    if (video.setVideoMode(video.adapter() == Adapter::Hercules ? kTextModeMono
                                                                : kTextModeColour) == 0)
        video.setVideoMode(kTextModeMono);
    video.textColor(kTextColour);
    video.textBackground(0);
    video.clrScr();
    video.textColor(15);
    video.gotoXY(1, 1);
    video.writeText(std::string(" ") + kTitle);
    int row = 3;
    for (const HelpRow& r : helpRows()) {
        writeHalf(video, 1, row, r.left);
        writeHalf(video, 41, row, r.right);
        ++row;
    }
    video.textColor(15);
    video.gotoXY(1, kHelpRows);
    video.writeText(std::string(" ") + kFooter);
}

}  // namespace

// Registers itself in pc, which is how the key reader finds it, so pc must outlive this object.
ScreenCommandKeys::ScreenCommandKeys(Pc& pc) : pc_(pc) { pc_.commandKeys = this; }

ScreenCommandKeys::~ScreenCommandKeys() {
    // Cleared only while it still points here, so that a handler registered later is not removed
    // by the end of an earlier one.
    if (pc_.commandKeys == this) pc_.commandKeys = nullptr;
}

void ScreenCommandKeys::help(Pc& pc) {
    // Taken before drawHelp, which changes the mode and clears the screen. A key without a
    // character arrives as two reads, and the second must be taken here too, or it would be left
    // for the next reader as a key of its own.
    const std::unique_ptr<const Video> under = pc.video.snapshot();
    drawHelp(pc.video);
    // Any key returns, a key without a character whole.
    if (pc.host.readKey() == keys::kExtended) pc.host.readKey();
    pc.video.restore(*under);
}

void ScreenCommandKeys::screenPicture(Pc& pc) {
    // With no folder the path below would be the bare name, relative to wherever the process
    // happens to be. The outcome, good or bad, is reported through pc.note.
    if (pc.files.currentDirectory().empty()) {
        pc.note = {"Not saved: the current folder is gone"};
        return;
    }
    const std::string name = nextScreenPictureName(pc.files);
    const std::string path = (std::filesystem::path(pc.files.currentDirectory()) / name).string();
    std::string error;
    bool written = false;
    // A graphics screen is written from its own pixels; a text screen holds cells, so it has to be
    // drawn as an RGB image first.
    if (pc.video.isGraphics()) {
        written = writeGraphicsPng(pc.video, path, &error);
    } else {
        const RgbImage image = renderScreen(pc.video);
        written = writeRgbPng(path, image.width, image.height, image.pixels, &error);
    }
    pc.note = written ? savedNote({name}, fullFolderOf(pc.files, name))
                      : std::vector<std::string>{"Not saved: " + error};
}

void ScreenCommandKeys::drawNote(Pc& pc, const std::vector<std::string>& lines) {
    Video& video = pc.video;
    if (video.isGraphics()) {
        // Over the top of the picture, where the file-name prompt was typed.
        const int scale = video.uiScale();  // a large Window mode draws its text larger
        const int kLineStep = 10 * scale;
        std::vector<std::string> shown;
        for (const std::string& line : lines)
            for (std::string& part : wrapToWidth(video, line, video.width() - 4 * scale, 4))
                shown.push_back(std::move(part));
        // Each line takes 10 pixels times the scale, plus a margin of 2 above and below: two lines
        // at scale 1 reach down to row 24. The bottom of the screen is the limit.
        const int bottom =
            std::min(video.height() - 1, kLineStep * static_cast<int>(shown.size()) + 4 * scale);
        video.setColor(0);
        video.rectangle(3, 0, 0, video.width() - 1, bottom);
        video.setColor(kNoteColour);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            video.moveTo(2 * scale, 2 * scale + kLineStep * static_cast<int>(i));
            video.outText(shown[i]);
        }
        return;
    }
    // On a text screen, dark on light grey at the foot of the screen.
    std::vector<std::string> shown;
    // Cuts at 79 characters because a blank is put in front later, which fills the 80 columns: a
    // line of 100 becomes 79 and 21. The test for at == 0 lets an empty line keep a row of its
    // own.
    for (const std::string& line : lines)
        for (std::size_t at = 0; at < line.size() || at == 0; at += 79)
            shown.push_back(line.substr(at, 79));
    const int rows = video.textRows();
    // Places the last line on the bottom row: two lines on a 25-row screen start at row 24. With
    // more lines than rows it starts at row 1 and the rest are dropped.
    int row = std::max(1, rows - static_cast<int>(shown.size()) + 1);
    for (const std::string& line : shown) {
        if (row > rows) break;
        // The padding makes sure there are 80 characters for the loop below to index, and wipes
        // what stood to the right of the text.
        const std::string text = padded(" " + line, 80);
        // The bottom-right cell is left alone: writing it would scroll the screen.
        for (int x = 1; x <= 80 && !(x == 80 && row == rows); ++x)
            video.putCell(x, row, static_cast<uint8_t>(text[static_cast<std::size_t>(x - 1)]), 0,
                          7);
        ++row;
    }
}

// The screen of drawHelp as plain text, entry i being row i + 1; a change to the layout there has
// to be made here as well. The list is built on the first call and kept, so the reference stays
// valid.
const std::vector<std::string>& helpScreenLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        out.push_back(std::string(" ") + kTitle);
        out.push_back("");
        auto plain = [](const std::string& t) {
            return !t.empty() && t[0] == '#' ? " " + t.substr(1) : t;
        };
        for (const HelpRow& r : helpRows())
            out.push_back(padded(plain(r.left), 40) + plain(r.right));
        while (out.size() < kHelpRows - 1) out.push_back("");
        out.push_back(std::string(" ") + kFooter);
        return out;
    }();
    return lines;
}

// Works on the text of the path alone and resolves no links: "a/../b.png" with the current folder
// /x gives /x.
std::string fullFolderOf(const FileSystem& files, const std::string& name) {
    std::filesystem::path p(name);
    if (p.is_relative()) p = std::filesystem::path(files.currentDirectory()) / p;
    return p.lexically_normal().parent_path().string();
}

// Takes the lowest free number, so gaps are filled: with 0001 and 0003 present the next is 0002.
// Four digits are a minimum, and 10000 simply makes the name longer.
std::string nextScreenPictureName(const FileSystem& files) {
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "vesperlyn-%04d.png", n);
        if (!files.exists(name)) return name;
    }
}

std::vector<std::string> savedNote(const std::vector<std::string>& names,
                                   const std::string& folder) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with "and", those before it with commas: "a, b and c", or "a and
        // b" for two.
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return {"Saved " + list, "in " + folder};
}

std::vector<std::string> wrapToWidth(const Video& video, const std::string& text, int width,
                                     std::size_t maxLines) {
    auto measure = [&video](const std::string& t) {
        // With no font loaded a character is taken as 10 pixels wide, so a width of 316 holds 31
        // of them.
        return video.hasFont() ? video.textWidth(t) : 10 * static_cast<int>(t.size());
    };
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size() && lines.size() < maxLines) {
        std::size_t end = text.find(' ', pos);
        std::string word =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // A word wider than the screen is cut where it must be.
        while (measure(word) > width && word.size() > 1 && lines.size() < maxLines) {
            // Starts at one character even if that is too wide, so each pass shortens the word and
            // the loop ends.
            std::size_t fit = 1;
            while (fit < word.size() && measure(word.substr(0, fit + 1)) <= width) ++fit;
            // The line begun so far goes out first, to keep the words in order. What is left of
            // the cut word then carries on as an ordinary word, and the next may join it.
            if (!line.empty()) lines.push_back(line);
            lines.push_back(word.substr(0, fit));
            line.clear();
            word.erase(0, fit);
        }
        // Two spaces in a row give an empty word, which keeps the extra space inside a line; at
        // the start of a line it adds nothing.
        std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && measure(candidate) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    // The last line is still pending when the text runs out. Once maxLines is reached, the
    // remaining text is dropped without a mark.
    if (!line.empty() && lines.size() < maxLines) lines.push_back(line);
    return lines;
}

}  // namespace vesper

// F1 and F2 wherever the program waits for a command, and the notes shown over a
// screen until the next key: the answers that Pc::readCommandKey asks for.
#pragma once
#include <string>
#include <vector>

#include "platform/pc.h"

namespace vesper {

// Installs itself as pc.commandKeys for its lifetime.
class ScreenCommandKeys final : public CommandKeys {
public:
    explicit ScreenCommandKeys(Pc& pc);
    ~ScreenCommandKeys() override;
    ScreenCommandKeys(const ScreenCommandKeys&) = delete;
    ScreenCommandKeys& operator=(const ScreenCommandKeys&) = delete;

    void help(Pc& pc) override;
    void screenPicture(Pc& pc) override;
    void drawNote(Pc& pc, const std::vector<std::string>& lines) override;

private:
    Pc& pc_;
};

// The help screen's lines: 80 columns, 25 rows, what F1 shows.
const std::vector<std::string>& helpScreenLines();

// The first free name vesperlyn-NNNN.png (from 0001) in the current folder of `files`.
std::string nextScreenPictureName(const FileSystem& files);

// The folder a file `name` lands in, in full: its own folder, taken from the current one
// of `files` when it is relative.
std::string fullFolderOf(const FileSystem& files, const std::string& name);

// The lines that say which files were written and where: "Saved A, B and C" and
// "in FOLDER".
std::vector<std::string> savedNote(const std::vector<std::string>& names,
                                   const std::string& folder);

// `text` cut into lines that fit `width` pixels of the stroked font (ten pixels a
// character without one), at blanks where it can and inside a word where it must; at
// most `maxLines`.
std::vector<std::string> wrapToWidth(const Video& video, const std::string& text, int width,
                                     std::size_t maxLines);

}  // namespace vesper

// Where the program waits for a command: F1 and F2 are answered on the way, and a note
// stays over the screen until an answer comes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "support/test_host.h"

namespace vesper {
namespace {

struct Recorder : CommandKeys {
    std::vector<std::string> calls;
    void help(Pc&) override { calls.push_back("help"); }
    void screenPicture(Pc&) override { calls.push_back("picture"); }
    void drawNote(Pc&, const std::vector<std::string>& lines) override {
        calls.push_back("note " + lines.front());
    }
};

TEST(CommandInput, TheNoteOutlastsPointerMovesAndF1F2AreAnswered) {
    Video video;
    test::TestHost host("{move 3 4}{click 5 6}{F1}{F2}x{Left}");
    Pc pc(video, host);
    Recorder keys;
    pc.commandKeys = &keys;
    pc.note = {"Saved A.png"};

    InputEvent in = pc.readCommandInput();
    ASSERT_TRUE(in.isMouse);
    EXPECT_EQ(in.mouse.kind, MouseEvent::Kind::Move);
    EXPECT_EQ(pc.note, std::vector<std::string>{"Saved A.png"});  // still to be shown

    in = pc.readCommandInput();  // the click (a press, then a release) answers the note
    ASSERT_TRUE(in.isMouse);
    EXPECT_EQ(in.mouse.kind, MouseEvent::Kind::Press);
    EXPECT_TRUE(pc.note.empty());
    EXPECT_TRUE(pc.readCommandInput().isMouse);

    in = pc.readCommandInput();  // F1 and F2 are taken here; x comes through
    EXPECT_FALSE(in.isMouse);
    EXPECT_EQ(in.code, 'x');
    EXPECT_EQ(keys.calls, (std::vector<std::string>{"note Saved A.png", "note Saved A.png", "help",
                                                    "picture"}));

    EXPECT_EQ(pc.readCommandKey(), 0);  // an arrow: its scan code follows on the next read
    EXPECT_EQ(pc.readKey(), 75);
}

}  // namespace
}  // namespace vesper

#include "platform/headless/keyscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

using vesper::parseKeyScript;
using vesper::ScriptItem;
using vesper::ScriptPlayer;

namespace {

// The script as a readable string: keys as their codes, "@N:" before an {after N} key,
// "[name]" for a shot.
std::string describe(const std::vector<ScriptItem>& items) {
    std::string out;
    for (const ScriptItem& item : items) {
        if (!out.empty()) out += ' ';
        if (item.kind == ScriptItem::Kind::Shot) {
            out += "[" + item.shotName + "]";
            continue;
        }
        if (item.afterPolls >= 0) out += "@" + std::to_string(item.afterPolls) + ":";
        for (std::size_t i = 0; i < item.codes.size(); ++i)
            out += (i ? "," : "") + std::to_string(item.codes[i]);
    }
    return out;
}

std::vector<ScriptItem> parse(const std::string& text) {
    std::string error;
    auto items = parseKeyScript(text, &error);
    EXPECT_TRUE(items.has_value()) << text << ": " << error;
    return items ? *items : std::vector<ScriptItem>{};
}

}  // namespace

TEST(KeyScript, ParsesTokens) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"aZ1.-", "97 90 49 46 45"},
        {" a \t b\r\n c ", "97 98 99"},
        {"{Enter}{Esc}{Bksp}{Tab}{Space}", "13 27 8 9 32"},
        {"{Up}{Down}{Left}{Right}", "0,72 0,80 0,75 0,77"},
        {"{PgUp}{PgDn}{Home}{End}{Ins}{Del}", "0,73 0,81 0,71 0,79 0,82 0,83"},
        {"{F1}{F10}", "0,59 0,68"},
        {"{enter}{ESC}{f5}", "13 27 0,63"},  // names in any case
        {"{code 0}{code 65}{code 255}", "0 65 255"},
        {"{{}}", "123 125"},
        {"{{a}}", "123 97 125"},
        {"{after 0}x", "@0:120"},
        {"{after 12}{Down}y", "@12:0,80 121"},
        {"{after 3} {{", "@3:123"},
        {"{shot menu}a{shot after-1.b}", "[menu] 97 [after-1.b]"},
        {"{shot A_b-9}", "[A_b-9]"},
        {"\xc3\xa9\xe2\x96\x88", "130 219"},  // beyond ASCII: the code-page-437 codes of é and █
    };
    for (const auto& c : cases) EXPECT_EQ(describe(parse(c.script)), c.expected) << c.script;
}

TEST(KeyScript, RejectsMalformedTokensNamingThePlace) {
    const struct {
        const char* script;
        const char* where;  // the position the message must name
    } cases[] = {
        {"ab{Foo}", "line 1 column 3"},
        {"{Enter", "line 1 column 1"},
        {"a}b", "line 1 column 2"},
        {"x\n  {code 256}", "line 2 column 3"},
        {"{code}", "column 1"},
        {"{code -1}", "column 1"},
        {"{code 6a}", "column 1"},
        {"{after}x", "column 1"},
        {"{after -2}x", "column 1"},
        {"{after 99999999999}x", "column 1"},
        {"a{after 3}", "column 2"},  // nothing to type after it
        {"{after 3}{after 4}x", "column 10"},
        {"{after 3}{shot a}x", "column 1"},
        {"{shot}", "column 1"},
        {"{shot ../evil}", "column 1"},
        {"{shot a/b}", "column 1"},
        {"{shot .hidden}", "column 1"},
        {"{shot a b}", "column 1"},
        {"{Enter 2}", "column 1"},
        {"\x01", "column 1"},
        {"\xe2\x82\xac", "column 1"},  // the euro sign has no code-page-437 code
        {"a\xc3", "column 2"},         // UTF-8 cut short
        {"\xa9", "column 1"},          // not UTF-8
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseKeyScript(c.script, &error).has_value()) << c.script;
        EXPECT_NE(error.find(c.where), std::string::npos) << c.script << " -> " << error;
    }
    std::string error;
    EXPECT_FALSE(vesper::validShotName(std::string(65, 'a')));
    EXPECT_TRUE(vesper::validShotName(std::string(64, 'a')));
}

namespace {
const auto noShot = [](const std::string&) { ADD_FAILURE() << "unexpected shot"; };
}

TEST(ScriptPlayer, PlainKeysAreTypedOnlyWhenTheProgramBlocks) {
    ScriptPlayer player(parse("a{Up}"));
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(player.poll());
    EXPECT_EQ(player.read(noShot), 'a');
    EXPECT_FALSE(player.poll());
    EXPECT_EQ(player.read(noShot), 0);
    EXPECT_TRUE(player.poll());  // the scan code waits behind the 0
    EXPECT_EQ(player.read(noShot), 72);
    EXPECT_FALSE(player.read(noShot).has_value());
    EXPECT_TRUE(player.exhausted());
}

TEST(ScriptPlayer, AfterKeyArrivesAtThePollAfterNEmptyOnes) {
    ScriptPlayer player(parse("{after 3}x{after 0}{Left}"));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(player.poll()) << i;
    EXPECT_TRUE(player.poll());
    EXPECT_TRUE(player.poll());  // polling does not consume
    EXPECT_EQ(player.read(noShot), 'x');
    // Counting starts again from the read; both codes of an extended key arrive together.
    EXPECT_TRUE(player.poll());
    EXPECT_EQ(player.read(noShot), 0);
    EXPECT_TRUE(player.poll());
    EXPECT_EQ(player.read(noShot), 75);
    EXPECT_FALSE(player.poll());
}

TEST(ScriptPlayer, CountRestartsAtEachRead) {
    // Polls before the first read count towards the second key only after that read.
    ScriptPlayer player(parse("a{after 2}b"));
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(player.poll());
    EXPECT_EQ(player.read(noShot), 'a');
    EXPECT_FALSE(player.poll());
    EXPECT_FALSE(player.poll());
    EXPECT_TRUE(player.poll());
    EXPECT_EQ(player.read(noShot), 'b');
}

// Polls taken in one go count exactly as polls made one by one.
TEST(ScriptPlayer, QuietPollsEndAtThePollThatFindsTheKey) {
    ScriptPlayer player(parse("{after 5}x{after 0}y"));
    EXPECT_EQ(player.quietPolls(100), 5);
    EXPECT_EQ(player.quietPolls(3), 3);  // no more than asked
    player.skipPolls(2);
    EXPECT_FALSE(player.poll());
    EXPECT_EQ(player.quietPolls(100), 2);
    player.skipPolls(2);
    EXPECT_EQ(player.quietPolls(100), 0);
    EXPECT_TRUE(player.poll());            // the sixth poll, as if all had been made
    EXPECT_EQ(player.quietPolls(100), 0);  // a key is waiting
    EXPECT_EQ(player.read(noShot), 'x');
    EXPECT_EQ(player.quietPolls(100), 0);  // {after 0}: the next poll finds it
    EXPECT_TRUE(player.poll());
    EXPECT_EQ(player.read(noShot), 'y');
    // With nothing a poll could find, any number is quiet.
    EXPECT_EQ(player.quietPolls(4096), 4096);
    EXPECT_EQ(ScriptPlayer(parse("a")).quietPolls(77), 77);
    EXPECT_EQ(ScriptPlayer(parse("{shot s}{after 0}b")).quietPolls(9),
              9);  // polls stop at the shot
}

TEST(ScriptPlayer, BlockingReadDeliversAnAfterKeyAtOnce) {
    ScriptPlayer player(parse("{after 1000}q"));
    EXPECT_FALSE(player.poll());
    EXPECT_EQ(player.read(noShot), 'q');
}

// A driver that types as the run goes on: what it appends plays on from where the
// script stood, and what is waiting or left shows at every step.
TEST(ScriptPlayer, AppendedItemsPlayOnAsIfWrittenAtTheEnd) {
    ScriptPlayer player(parse("a"));
    EXPECT_EQ(player.itemsLeft(), 1u);
    EXPECT_EQ(player.read(noShot), 'a');
    EXPECT_FALSE(player.read(noShot).has_value());
    player.append(parse("{after 1}{Up}c"));
    EXPECT_FALSE(player.exhausted());
    EXPECT_EQ(player.itemsLeft(), 2u);
    EXPECT_FALSE(player.poll());
    EXPECT_FALSE(player.keyWaiting());
    EXPECT_TRUE(player.poll());
    EXPECT_TRUE(player.keyWaiting());
    EXPECT_EQ(player.itemsLeft(), 1u);  // typed by the poll
    EXPECT_EQ(player.read(noShot), 0);
    EXPECT_TRUE(player.keyWaiting());  // the scan code behind the 0
    EXPECT_EQ(player.read(noShot), 72);
    EXPECT_FALSE(player.keyWaiting());
    EXPECT_EQ(player.read(noShot), 'c');
    EXPECT_EQ(player.itemsLeft(), 0u);
    EXPECT_TRUE(player.exhausted());
}

TEST(ScriptPlayer, ShotsAreTakenAtTheNextBlock) {
    std::vector<std::string> shots;
    const auto record = [&](const std::string& name) { shots.push_back(name); };
    ScriptPlayer player(parse("{shot one}{shot two}a{shot three}{after 0}b{shot end}"));
    EXPECT_FALSE(player.poll());
    EXPECT_TRUE(shots.empty());  // polls take no shots
    EXPECT_EQ(player.read(record), 'a');
    EXPECT_EQ(shots, (std::vector<std::string>{"one", "two"}));
    // A poll does not reach past the shot meant for the next block.
    EXPECT_FALSE(player.poll());
    EXPECT_EQ(player.read(record), 'b');
    EXPECT_EQ(shots.back(), "three");
    EXPECT_FALSE(player.read(record).has_value());
    EXPECT_EQ(shots.back(), "end");
    EXPECT_TRUE(player.pendingShots().empty());

    ScriptPlayer early(parse("{Esc}{shot a}b{shot c}"));
    EXPECT_EQ(early.read(noShot), 27);  // and the program ends here
    EXPECT_EQ(early.pendingShots(), (std::vector<std::string>{"a", "c"}));
}

namespace {

// Mouse items as "press1@X,Y" (button), "move@X,Y", "release1@X,Y", "wheel+N@X,Y"; keys
// as their codes with "S"/"C" for Shift/Ctrl held.
std::string describeInput(const std::vector<ScriptItem>& items) {
    std::string out;
    for (const ScriptItem& item : items) {
        if (item.kind == ScriptItem::Kind::Mouse) {
            for (const vesper::MouseEvent& e : item.mouse) {
                using K = vesper::MouseEvent::Kind;
                if (!out.empty()) out += ' ';
                out += e.kind == K::Move      ? "move"
                       : e.kind == K::Press   ? "press" + std::to_string(e.button)
                       : e.kind == K::Release ? "release" + std::to_string(e.button)
                                              : "wheel" + std::to_string(e.notches);
                out += "@" + std::to_string(e.x) + "," + std::to_string(e.y);
            }
            continue;
        }
        if (!out.empty()) out += ' ';
        if (item.modifiers & vesper::keys::kShiftHeld) out += "S";
        if (item.modifiers & vesper::keys::kCtrlHeld) out += "C";
        for (std::size_t i = 0; i < item.codes.size(); ++i)
            out += (i ? "," : "") + std::to_string(item.codes[i]);
    }
    return out;
}

}  // namespace

TEST(KeyScript, ParsesMouseAndShiftedKeys) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"{move 3 4}", "move@3,4"},
        {"{click 10 20}", "press1@10,20 release1@10,20"},
        {"{rclick 0 0}", "press2@0,0 release2@0,0"},
        {"{drag 1 2 300 400}", "press1@1,2 move@300,400 release1@300,400"},
        {"{wheel 3 5 6}{wheel -2 7 8}", "wheel3@5,6 wheel-2@7,8"},
        {"{Click  32767   1 }", "press1@32767,1 release1@32767,1"},  // any case and spacing
        {"{Shift+Up}{ctrl+Left}{Shift+Ctrl+PgDn}", "S0,72 C0,75 SC0,81"},
        {"{Up}a", "0,72 97"},  // plain keys carry no shift state
    };
    for (const auto& c : cases) EXPECT_EQ(describeInput(parse(c.script)), c.expected) << c.script;

    const char* malformed[] = {
        "{click 1}",    "{click 1 2 3}",       "{move -1 0}",     "{move 32768 0}",
        "{drag 1 2 3}", "{wheel 0 1 1}",       "{wheel 101 1 1}", "{wheel x 1 1}",
        "{rclick a b}", "{after 2}{move 1 1}", "{Shift+}",        "{Shift+q}",
        "{Alt+Up}",
    };
    for (const char* script : malformed) {
        std::string error;
        EXPECT_FALSE(parseKeyScript(script, &error).has_value()) << script;
        EXPECT_NE(error.find("column 1"), std::string::npos) << script << " -> " << error;
    }
}

TEST(ScriptPlayer, MouseEventsComeInOrderAndKeyReadsPassOverThem) {
    ScriptPlayer player(parse("{Shift+Right}{drag 1 2 3 4}y{click 5 6}{after 0}x"));
    auto input = player.readInput(noShot);
    ASSERT_TRUE(input && !input->isMouse);
    EXPECT_EQ(input->code, 0);
    EXPECT_EQ(player.modifiers(), vesper::keys::kShiftHeld);
    EXPECT_EQ(player.read(noShot), 77);
    EXPECT_EQ(player.modifiers(), vesper::keys::kShiftHeld) << "the scan code carries it too";

    // The drag's press is read; the rest of it is no key for a poll, and a key read
    // passes over it to the plain key.
    input = player.readInput(noShot);
    ASSERT_TRUE(input && input->isMouse);
    EXPECT_EQ(input->mouse.kind, vesper::MouseEvent::Kind::Press);
    EXPECT_EQ(input->mouse.x, 1);
    EXPECT_TRUE(player.inputWaiting());
    EXPECT_FALSE(player.keyWaiting());
    EXPECT_FALSE(player.poll());
    EXPECT_EQ(player.read(noShot), 'y');
    EXPECT_EQ(player.modifiers(), 0);

    // Behind the click's release, an {after 0} key is found by a poll as ever.
    EXPECT_EQ(player.readInput(noShot)->mouse.kind, vesper::MouseEvent::Kind::Press);
    EXPECT_TRUE(player.poll());
    EXPECT_EQ(player.readInput(noShot)->mouse.kind, vesper::MouseEvent::Kind::Release);
    EXPECT_EQ(player.readInput(noShot)->code, 'x');
    EXPECT_FALSE(player.readInput(noShot).has_value());
}

/*
 * Checks how typed text becomes numbers, first by calling the conversions directly and then by
 * driving the entry box with scripted keys. The box tests queue their keys on the host before the
 * call that reads them, then compare the stored value, session.lastKey and the screens the fixture
 * records at each key read.
 */
#include "ui/entry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui_fixture.h"

namespace vesper::testing {
namespace {

TEST(Conversions, Reals) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"1.", 1},
        {".5", 0.5},
        {"-2.25", -2.25},
        {"1.2.3", 0},
        {"1-2", 0},
        {"-", 0},
        {"", 0},
        {".", 0},
        {"-.", 0},
        {"--1", 0},
        {"-.75", -0.75},
        {"0.56667", 0.56667},
        {"12345678901234567890", 12345678901234567890.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertReal(c.text), c.value) << '"' << c.text << '"';
    }
    // EXPECT_EQ cannot catch this, since -0.0 == 0.0; only the sign bit tells them apart.
    EXPECT_FALSE(std::signbit(convertReal("-0"))) << "-0 must not show as a negative zero";
}

TEST(Conversions, Integers) {
    struct Case {
        const char* text;
        int value;
    };
    // Whole numbers keep their low 16 bits, read as signed: 40000 - 65536 = -25536. Text that is
    // not a whole number gives 0.
    const Case cases[] = {
        {"80", 80},
        {"-5", -5},
        {"2.5", 0},
        {"1-2", 0},
        {"", 0},
        {"-", 0},
        {"40000", -25536},
        {"-40000", 25536},
        {"32767", 32767},
        {"-32768", -32768},
        {"65536", 0},
        {"12345678901234567890", 2770},  // the low 16 bits whatever the number of digits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertInteger(c.text), c.value) << '"' << c.text << '"';
    }
    // Divisions clamp the true value rather than its low 16 bits.
    EXPECT_EQ(clampDecompDivision(convertIntegerSaturated("65636")), 255);
    // -65535 gives 1 whether clamped or wrapped; 65636 is the case that tells them apart, as its
    // low 16 bits are 100.
    EXPECT_EQ(clampDecompDivision(convertIntegerSaturated("-65535")), 1);
    // Twenty nines exceed even 64 bits, so the conversion must saturate while it reads the digits.
    EXPECT_EQ(clampDecompDivision(convertIntegerSaturated("99999999999999999999")), 255);
    EXPECT_EQ(convertIntegerSaturated("2.5"), 0);
}

using EntryBox = MenuScreen;

TEST_F(EntryBox, LayoutPromptAndTwentyCharacterField) {
    int16_t value = 7;
    // 21 digits: the 21st is ignored; Backspace and a letter in between change nothing.
    host.type("x{Bksp}123456789012345678901{Enter}");
    inputInteger(session, "Maximum iterations", value);
    // 2770 is the low 16 bits of the first twenty digits; with the 21st it would be 27701.
    EXPECT_EQ(value, 2770);
    EXPECT_EQ(session.lastKey, 13);

    const int last = reads() - 1;  // the screen as Enter was read
    EXPECT_EQ(cellAt(5, 15, last).ch, 201);
    EXPECT_EQ(cellAt(40, 15, last).ch, 187);
    EXPECT_EQ(cellAt(5, 20, last).ch, 200);
    EXPECT_EQ(cellAt(40, 20, last).ch, 188);
    EXPECT_EQ(text(6, 16, 25, last), "Input Maximum iterations:");
    EXPECT_EQ(cellAt(6, 16, last).fg, 15);
    EXPECT_EQ(cellAt(6, 16, last).bg, 7);
    // Columns 6 to 39 lie between the frame's sides: twenty digits, then 14 blanks.
    EXPECT_EQ(text(6, 18, 34, last), "12345678901234567890              ");
    EXPECT_EQ(cellAt(6, 18, last).fg, 14);
    EXPECT_EQ(cellAt(40, 18, last).ch, 186) << "the frame is never overwritten";

    // Closed: the whole box, frame included, shows the backdrop again.
    for (int y = 15; y <= 20; ++y) {
        for (int x = 5; x <= 40; ++x) {
            ASSERT_EQ(video.cell(x, y).ch, 223) << x << "," << y;
            ASSERT_EQ(video.cell(x, y).bg, 0);
        }
    }
}

TEST_F(EntryBox, EscapeKeepsValueAndLeavesNeutralCode) {
    double value = 1.5;
    host.type("42{Esc}");
    inputReal(session, "First Parameter", value);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(session.lastKey, kNeutralKey);
}

// An extended key arrives as a 0 and then its scan code, and the box filters each as a plain
// character. After "1" the 0 is dropped and the "." kept, so the text becomes "1.5".
TEST_F(EntryBox, ExtendedKeyScanCodeIsTestedAsACharacter) {
    double value = 0;
    host.type("1{F1}");  // F1's scan code 59 is ";": ignored
    // Scan code 46 reads as "." once the 0 before it has been ignored.
    host.type("{code 0}.5{Enter}");
    inputReal(session, "First Parameter", value);
    EXPECT_EQ(value, 1.5);
}

TEST_F(EntryBox, EmptyEntryStoresZeroAndDivisionsClamp) {
    int16_t iterations = 80;
    host.type("{Enter}");
    inputInteger(session, "Maximum iterations", iterations);
    // Enter on an empty field overwrites the 80, whereas Escape would have kept it.
    EXPECT_EQ(iterations, 0);

    int16_t division = 128;
    host.type("300{Enter}");
    inputInteger(session, "Decomp division", division, IntegerKind::DecompDivision);
    EXPECT_EQ(division, 255);
    host.type("{Enter}");
    inputInteger(session, "Decomp division", division, IntegerKind::DecompDivision);
    // The empty text converts to 0, which the clamp raises to 1, the lowest division.
    EXPECT_EQ(division, 1);
}

}  // namespace
}  // namespace vesper::testing

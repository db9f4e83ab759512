// A menu screen on the in-memory display with the test host's keyboard: keys go in as a
// key script, and the text screen is recorded each time the program reads a key.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/video.h"
#include "test_host.h"
#include "ui/session.h"

namespace vesper::testing {

class MenuScreen : public ::testing::Test {
protected:
    void SetUp() override {
        video.setVideoMode(kTextModeFont8);
        session.textRows = video.setTextRows(50);
        ASSERT_EQ(session.textRows, 50);
        host.onRead = [this] { screens.push_back(video.cells()); };
    }

    // Row y of the screen recorded at key read n (or the live screen for n < 0), as
    // plain characters.
    std::string row(int y, int n = -1) const {
        std::string out;
        for (int x = 1; x <= 80; ++x) out += static_cast<char>(cellAt(x, y, n).ch);
        return out;
    }
    // Columns x .. x + length - 1 of row y.
    std::string text(int x, int y, int length, int n = -1) const {
        return row(y, n).substr(static_cast<std::size_t>(x - 1), static_cast<std::size_t>(length));
    }
    TextCell cellAt(int x, int y, int n = -1) const {
        if (n < 0) return video.cell(x, y);
        return screens.at(static_cast<std::size_t>(n))
            .at(static_cast<std::size_t>((y - 1) * 80 + (x - 1)));
    }
    int reads() const { return static_cast<int>(screens.size()); }

    Video video{Adapter::Vga};
    test::TestHost host;
    std::vector<std::vector<TextCell>> screens;  // the text screen at every key read
    Pc pc{video, host, {}};
    Session session{pc};
};

}  // namespace vesper::testing

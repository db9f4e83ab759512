// A menu screen on the in-memory display with a scripted keyboard: keys go in, and the
// text screen is recorded each time the program waits for a key.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "ui/session.h"

namespace vesper::testing {

class ScriptedHost : public Host {
public:
    explicit ScriptedHost(const Video& video) : video_(video) {}

    // Literal characters type themselves; {Enter} {Esc} {Bksp} {Up} {Down} {Left} {Right}
    // and {F1} name keys (arrows and F1 as 0 plus the scan code).
    void type(const std::string& script) {
        for (std::size_t i = 0; i < script.size(); ++i) {
            if (script[i] != '{') {
                keys_.push_back(static_cast<uint8_t>(script[i]));
                continue;
            }
            const std::size_t end = script.find('}', i);
            const std::string name = script.substr(i + 1, end - i - 1);
            i = end;
            if (name == "Enter")
                keys_.push_back(13);
            else if (name == "Esc")
                keys_.push_back(27);
            else if (name == "Bksp")
                keys_.push_back(8);
            else if (name == "Up")
                keys_.insert(keys_.end(), {0, 72});
            else if (name == "Down")
                keys_.insert(keys_.end(), {0, 80});
            else if (name == "Left")
                keys_.insert(keys_.end(), {0, 75});
            else if (name == "Right")
                keys_.insert(keys_.end(), {0, 77});
            else if (name == "F1")
                keys_.insert(keys_.end(), {0, 59});
            else
                ADD_FAILURE() << "unknown key " << name;
        }
    }

    bool keyPressed() override { return false; }
    uint8_t readKey() override {
        screens.push_back(video_.cells());
        if (keys_.empty()) throw SessionEnd{4};
        const uint8_t k = keys_.front();
        keys_.pop_front();
        return k;
    }
    void delayMs(int) override {}
    uint32_t tickCount() override { return 0; }
    int mouseReset() override { return buttons; }
    uint64_t clockSeed() override { return 1; }

    int buttons = 0;
    std::vector<std::vector<TextCell>> screens;  // the text screen at every key read

private:
    const Video& video_;
    std::deque<uint8_t> keys_;
};

class MenuScreen : public ::testing::Test {
protected:
    void SetUp() override {
        video.setVideoMode(kTextModeFont8);
        session.textRows = video.setTextRows(50);
        ASSERT_EQ(session.textRows, 50);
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
        return host.screens.at(static_cast<std::size_t>(n))
            .at(static_cast<std::size_t>((y - 1) * 80 + (x - 1)));
    }
    int reads() const { return static_cast<int>(host.screens.size()); }

    Video video{Adapter::Vga};
    ScriptedHost host{video};
    Pc pc{video, host, {}};
    Session session{pc};
};

}  // namespace vesper::testing

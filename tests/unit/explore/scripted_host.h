// A small keyboard-and-clock host for unit tests: keys come from a list of strokes,
// delays only advance a virtual clock, and hooks let a test look at the screen
// whenever the code under test blocks for a key or waits.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace vesper::testing {

struct Stroke {
    std::vector<uint8_t> codes;  // one code, or 0 and a scan code
    int after = -1;              // -1: typed at a blocking read; N: seen by the poll after N empty polls
};

inline Stroke key(uint8_t code, int after = -1) { return Stroke{{code}, after}; }
inline Stroke extended(uint8_t scan, int after = -1) { return Stroke{{0, scan}, after}; }

class ScriptedHost : public Host {
public:
    ScriptedHost() = default;
    explicit ScriptedHost(std::initializer_list<Stroke> strokes) : script_(strokes) {}

    void add(const Stroke& s) { script_.push_back(s); }
    void add(std::string_view chars) {
        for (char c : chars) script_.push_back(key(static_cast<uint8_t>(c)));
    }
    void repeat(const Stroke& s, int times) {
        for (int i = 0; i < times; ++i) script_.push_back(s);
    }

    bool keyPressed() override {
        ++polls;
        if (!waiting_.empty()) return true;
        if (script_.empty() || script_.front().after < 0) return false;
        if (script_.front().after > 0) {
            --script_.front().after;
            return false;
        }
        typeNext();
        return true;
    }

    uint8_t readKey() override {
        if (waiting_.empty()) {
            if (onBlockingRead) onBlockingRead();
            if (script_.empty()) throw SessionEnd{4};
            ++blockingReads;
            typeNext();
        }
        const uint8_t code = waiting_.front();
        waiting_.pop_front();
        return code;
    }

    void delayMs(int ms) override {
        clockMs += static_cast<uint64_t>(ms);
        if (onDelay) onDelay();
    }
    uint32_t tickCount() override { return static_cast<uint32_t>(clockMs * 182 / 10000); }
    int mouseReset() override { return 0; }
    uint64_t clockSeed() override { return clockMs + seedOffset; }

    // Codes typed but not read, and strokes not yet typed.
    bool exhausted() const { return waiting_.empty() && script_.empty(); }
    std::size_t strokesLeft() const { return script_.size(); }

    std::function<void()> onBlockingRead;  // before a read that has to wait
    std::function<void()> onDelay;         // after each delay
    uint64_t clockMs = 0;
    uint64_t seedOffset = 0;
    int polls = 0;
    int blockingReads = 0;

private:
    void typeNext() {
        for (uint8_t c : script_.front().codes) waiting_.push_back(c);
        script_.pop_front();
    }

    std::deque<Stroke> script_;
    std::deque<uint8_t> waiting_;
};

}  // namespace vesper::testing

// What a window backend has received and the program not yet read: codes typed and mouse
// events, in the order they came. Like a keyboard buffer it holds kCapacity entries and
// drops the rest. A motion replaces the unread motion before it and wheel turns at one
// place add up, so a slow reader sees where the pointer is now; mouse events are kept only
// while the program waits in readInput, so the key reads never meet them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/host.h"

namespace vesper {

class InputQueue {
public:
    static constexpr std::size_t kCapacity = 64;

    bool keyQueued() const {
        for (const Queued& q : queue_)
            if (!q.input.isMouse) return true;
        return false;
    }
    std::size_t room() const { return kCapacity - queue_.size(); }

    void pushKey(uint8_t code, uint8_t modifiers = 0) {
        if (room() > 0) queue_.push_back({InputEvent{false, code, {}}, modifiers});
    }

    void pushMouse(const MouseEvent& e) {
        if (!mouseWanted_) return;
        if (!queue_.empty() && queue_.back().input.isMouse) {
            MouseEvent& last = queue_.back().input.mouse;
            if (e.kind == MouseEvent::Kind::Move && last.kind == MouseEvent::Kind::Move) {
                last = e;
                return;
            }
            if (e.kind == MouseEvent::Kind::Wheel && last.kind == MouseEvent::Kind::Wheel &&
                e.x == last.x && e.y == last.y) {
                last.notches += e.notches;
                return;
            }
        }
        if (room() > 0) queue_.push_back({InputEvent{true, 0, e}, 0});
    }

    // Whether mouse events are kept: while the program waits in readInput.
    void wantMouse(bool wanted) { mouseWanted_ = wanted; }

    // The next code, the mouse events before it dropped; none when no code waits.
    std::optional<uint8_t> takeKey() {
        while (!queue_.empty() && queue_.front().input.isMouse) queue_.pop_front();
        if (queue_.empty()) return std::nullopt;
        return take().code;
    }

    // The next code or mouse event.
    std::optional<InputEvent> takeInput() {
        if (queue_.empty()) return std::nullopt;
        return take();
    }

    // The shift states that came with the code read last.
    uint8_t modifiers() const { return modifiers_; }

private:
    struct Queued {
        InputEvent input;
        uint8_t modifiers = 0;
    };

    InputEvent take() {
        const Queued q = queue_.front();
        queue_.pop_front();
        if (!q.input.isMouse) modifiers_ = q.modifiers;
        return q.input;
    }

    std::deque<Queued> queue_;
    bool mouseWanted_ = false;
    uint8_t modifiers_ = 0;
};

}  // namespace vesper

#pragma once
// A machine built from a configuration, attached to the platform, with a
// front end whose keys a test queues.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "machine/Bios.h"
#include "machine/FrontEnd.h"
#include "machine/Machine.h"
#include "platform/Machine.h"

namespace machinetest {

struct QueuedFrontEnd : machine::FrontEnd {
    std::deque<machine::KeyEvent> waits;  // given when the program waits
    std::deque<machine::KeyEvent> polls;  // given to polls
    int presents = 0;
    int nextKeyCalls = 0;

    machine::KeyEvent NextKey() override {
        ++nextKeyCalls;
        if (waits.empty()) throw machine::ScriptEnded{};
        machine::KeyEvent e = waits.front();
        waits.pop_front();
        return e;
    }
    std::optional<machine::KeyEvent> PollKey() override {
        if (polls.empty()) return std::nullopt;
        machine::KeyEvent e = polls.front();
        polls.pop_front();
        return e;
    }
    void Present(std::span<const uint8_t>, uint8_t, machine::CursorState) override { ++presents; }
};

inline std::unique_ptr<machine::Machine> MakeMachine(const machine::Config& config,
                                                     QueuedFrontEnd* frontEnd = nullptr) {
    auto pc = std::make_unique<machine::Machine>(config);
    pc->AttachFrontEnd(frontEnd);
    platform::Attach(pc.get());
    return pc;
}

}  // namespace machinetest

#pragma once
// The program in process, for tests of its parts: a machine (BIOS, DOS,
// drives) with the program's code loaded, every global of the program
// reset, the BIOS keyboard served from a queue of keys, and the screen read
// back cell by cell. DOS works on the configuration's image files, or on
// in-memory drives when the options give them (the absolute disk services
// INT 25h/26h always serve the configuration's drives). Beeps, closed
// handles and the cursor are recorded, and DOS buffered input (function
// 0Ah) takes `lines` when there are any.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/Machine.h"
#include "platform/Machine.h"
#include "support/Keys.h"
#include "support/MemoryDrive.h"

namespace qbtest {

// Thrown by the keyboard when a test's keys are used up.
struct OutOfKeys : std::runtime_error {
    OutOfKeys() : std::runtime_error("the test ran out of keys") {}
};

class ProgramPc {
public:
    struct Options {
        machine::Config config;
        // Set the ProgramState fields of a colour adapter as start-up does.
        bool colour = false;
        // Drives for DOS in place of the configuration's images (A:, B:, ...;
        // an empty slot is no drive).
        std::vector<std::shared_ptr<MemoryDrive>> drives;
        // Whether INT 16h function 01h sees the queued keys as typed ahead.
        bool typeAhead = true;
        // The code placed in the program's segment: the program's own, or
        // (false) a blank one for tests of a layer without the program.
        bool programCode = true;
        // The queue the keyboard takes keys from, when a fixture keeps its
        // own (it must outlive the ProgramPc); else ProgramPc's.
        std::deque<Key>* keys = nullptr;
        // Whether beeps, closed handles and the cursor are recorded and
        // buffered input answered (tests of DOS itself leave DOS alone).
        bool watchCalls = true;
    };

    explicit ProgramPc(bool colour = true);
    ProgramPc(const machine::Config& config, bool colour);
    explicit ProgramPc(Options options);
    ~ProgramPc();
    ProgramPc(const ProgramPc&) = delete;
    ProgramPc& operator=(const ProgramPc&) = delete;

    machine::Machine& pc() { return *pc_; }
    const platform::ProgramImage& image() const { return image_; }
    MemoryDrive& drive(int d) { return *drives_[size_t(d)]; }

    // ProgramState as start-up leaves it on a colour adapter.
    void UseColour();
    // A WorkBuffer from the end of the program's variables up to paragraph `top`.
    void GiveWorkBuffer(uint16_t top = 0x9000);

    void Type(std::initializer_list<Key> list) { keys.insert(keys.end(), list); }
    void Type(std::string_view text);

    // The text of `length` cells from (row, column), as code page 437 bytes.
    std::string Text(int row, int column, int length) const;
    std::string Row(int row) const { return Text(row, 0, 80); }
    uint8_t Attr(int row, int column) const;
    // True when every cell of the range has this attribute.
    bool AttrRun(int row, int column, int length, uint8_t attribute) const;

    // Puts `handler` in front of what vector `number` points at; `chain`
    // calls what was there.
    using Chain = std::function<void(platform::Registers&)>;
    void Hook(uint8_t number,
              std::function<void(platform::Registers&, const Chain& chain)> handler);

    std::deque<Key>& keys;
    std::function<void()> beforeWait;       // runs each time the program waits for a key
    std::function<void(const Key&)> onKey;  // runs as each key is read
    std::deque<std::string> lines;          // answers to DOS buffered input
    int beeps = 0;
    std::vector<uint16_t> closed;  // handles given to DOS function 3Eh
    uint8_t row = 0, column = 0;   // the cursor as last set through INT 10h
    uint16_t shape = 0;

private:
    void Keyboard(platform::Registers& r, const Chain& chain);
    void Dos(platform::Registers& r, const Chain& chain);

    Options options_;
    std::deque<Key> ownKeys_;
    std::vector<std::shared_ptr<MemoryDrive>> drives_;
    std::unique_ptr<machine::Machine> pc_;
    platform::ProgramImage image_;
    uint16_t nextHook_ = 0;
};

}  // namespace qbtest

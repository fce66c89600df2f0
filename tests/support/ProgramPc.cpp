/*
 * Builds an in-process machine for tests. It creates the machine from the configuration, attaches
 * it as the platform's machine and loads either the program's code or a blank block. It can route
 * DOS to in-memory drives, and it resets every program global. It then hooks INT 16h always, and
 * INT 10h and INT 21h only when watchCalls is set. Each hook calls a C++ handler that can pass the
 * call on to the vector it replaced. The keyboard serves the keys queue, and the DOS hook counts
 * beeps, records closed handles and answers buffered input.
 */
#include "support/ProgramPc.h"

#include "core/Program.h"
#include "core/ProgramState.h"
#include "machine/dos/DosKernel.h"
#include "screen/TextScreen.h"
#include "support/ProgramReset.h"

namespace qbtest {

namespace {

// Where the test's own handlers live (an address no ROM uses).
constexpr uint16_t kHookSegment = 0xE000;

machine::Config ConfigFor(bool colour) {
    machine::Config config;
    config.display = colour ? machine::Display::Colour : machine::Display::Mono;
    return config;
}

ProgramPc::Options OptionsFor(const machine::Config& config, bool colour) {
    ProgramPc::Options options;
    options.config = config;
    options.colour = colour;
    return options;
}

}  // namespace

ProgramPc::ProgramPc(bool colour) : ProgramPc(OptionsFor(ConfigFor(colour), colour)) {}

ProgramPc::ProgramPc(const machine::Config& config, bool colour)
    : ProgramPc(OptionsFor(config, colour)) {}

// keys reads the options parameter before it is moved into options_. This relies on keys being
// declared before options_.
ProgramPc::ProgramPc(Options options)
    : keys(options.keys ? *options.keys : ownKeys_),
      options_(std::move(options)),
      drives_(options_.drives) {
    pc_ = std::make_unique<machine::Machine>(options_.config);
    // Platform calls go to this machine until the destructor detaches it.
    platform::Attach(pc_.get());
    static const uint8_t kBlankCode[0x600] = {};  // room for the native handlers' addresses
    image_ = options_.programCode
                 ? pc_->LoadProgram(quenbrix::CodeImage(), quenbrix::TitleBlockOffset())
                 : pc_->LoadProgram(kBlankCode, 0);
    if (!drives_.empty()) {
        // The lambdas read drives_ each time they are called. An index past the end gives nullptr,
        // and so does an empty slot, whose get() is null.
        pc_->dos().UseDrives([this] { return int(drives_.size()); },
                             [this](int d) -> machine::LogicalDrive* {
                                 return d < int(drives_.size()) ? drives_[size_t(d)].get()
                                                                : nullptr;
                             });
    }
    // The reset comes after loading so the globals start from load time. UseColour comes after the
    // reset, which would otherwise undo it.
    ResetProgram();
    if (options_.colour) UseColour();
    Hook(0x16, [this](platform::Registers& r, const Chain& chain) { Keyboard(r, chain); });
    if (!options_.watchCalls) return;
    Hook(0x10, [this](platform::Registers& r, const Chain& chain) {
        // AH=01h sets the cursor shape from CX, and AH=02h sets the position from DH and DL. Both
        // are recorded and then chained so the BIOS still acts on them.
        if (r.ah() == 0x01) shape = r.cx;
        if (r.ah() == 0x02) row = r.dh(), column = r.dl();
        chain(r);
    });
    Hook(0x21, [this](platform::Registers& r, const Chain& chain) { Dos(r, chain); });
}

ProgramPc::~ProgramPc() { platform::Attach(nullptr); }

void ProgramPc::UseColour() {
    quenbrix::ProgramState& s = quenbrix::State();
    s.videoSegment = 0xB800;
    s.crtcPort = 0x3D4;
    s.videoMode = 3;
    s.screenFlags |= quenbrix::kColour;
    s.attr.bright = 0x17;
    s.attr.heading = 0x2F;
    s.attr.select = 0x40;
    s.cursorNormal = 0x0607;
    s.cursorBlock = 0x0007;
}

void ProgramPc::GiveWorkBuffer(uint16_t top) {
    quenbrix::ProgramState& s = quenbrix::State();
    s.workSegment = image_.variablesEnd;
    s.workTop = top;
}

void ProgramPc::Type(std::string_view text) {
    for (char c : text) keys.push_back(Char(c));
}

std::string ProgramPc::Text(int row, int column, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i)
        out += char(quenbrix::ReadCell(quenbrix::Pos(uint8_t(row), uint8_t(column + i))) & 0xFF);
    return out;
}

uint8_t ProgramPc::Attr(int row, int column) const {
    return uint8_t(quenbrix::ReadCell(quenbrix::Pos(uint8_t(row), uint8_t(column))) >> 8);
}

bool ProgramPc::AttrRun(int row, int column, int length, uint8_t attribute) const {
    for (int i = 0; i < length; ++i)
        if (Attr(row, column + i) != attribute) return false;
    return true;
}

void ProgramPc::Hook(uint8_t number,
                     std::function<void(platform::Registers&, const Chain& chain)> handler) {
    const platform::FarPtr previous = pc_->Vector(number);
    // Each hook gets its own 16-byte slot. For example, the third hook is at E000:1020.
    const platform::FarPtr at{kHookSegment, uint16_t(0x1000 + 16 * nextHook_++)};
    // The vector is read at install time, so a later hook chains through the earlier ones.
    Chain chain = [this, previous](platform::Registers& r) { pc_->CallFar(previous, r); };
    pc_->InstallVector(number, at, [handler, chain](platform::Registers& r) { handler(r, chain); });
}

void ProgramPc::Keyboard(platform::Registers& r, const Chain& chain) {
    // AH=00h removes a key. beforeWait runs first, so a test can queue keys then, and an empty
    // queue throws OutOfKeys to end the run.
    if (r.ah() == 0x00) {
        if (beforeWait) beforeWait();
        if (keys.empty()) throw OutOfKeys();
        const Key key = keys.front();
        keys.pop_front();
        if (onKey) onKey(key);
        r.ax = key.Word();
    } else if (r.ah() == 0x01) {
        // AH=01h only peeks, and a set zero flag means no key. With typeAhead off, no key is ever
        // reported.
        const bool waiting = options_.typeAhead && !keys.empty();
        r.set_zero(!waiting);
        if (waiting) r.ax = keys.front().Word();
    } else {
        chain(r);
    }
}

void ProgramPc::Dos(platform::Registers& r, const Chain& chain) {
    // An AH=09h string of BEL then '$' is counted as a beep and not passed on, so DOS prints
    // nothing.
    if (r.ah() == 0x09 && platform::Memory::Byte(r.ds_dx()) == 0x07 &&
        platform::Memory::Byte(r.ds_dx() + 1) == '$') {
        ++beeps;
        return;
    }
    if (r.ah() == 0x3E) closed.push_back(r.bx);
    // Byte 0 of the block is its room, counting the CR. The line is cut to room - 1 characters,
    // its length goes in byte 1, the text starts at byte 2 and a CR follows. For example, room 5
    // and "HELLO!" give "HELL" with the CR at byte 6.
    if (r.ah() == 0x0A && !lines.empty()) {
        std::string line = lines.front();
        lines.pop_front();
        const platform::FarPtr block = r.ds_dx();
        const uint8_t room = platform::Memory::Byte(block);
        if (line.size() + 1 > room) line.resize(room - 1u);
        platform::Memory::SetByte(block + 1, uint8_t(line.size()));
        for (size_t i = 0; i < line.size(); ++i)
            platform::Memory::SetByte(block + uint32_t(2 + i), uint8_t(line[i]));
        platform::Memory::SetByte(block + uint32_t(2 + line.size()), 0x0D);
        return;
    }
    chain(r);
}

}  // namespace qbtest

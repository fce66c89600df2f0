#include "machine/Machine.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "machine/Bios.h"
#include "machine/dos/DosKernel.h"
#include "machine/dos/Printer.h"
#include "machine/drives/Drives.h"
#include "platform/DosRecords.h"

namespace machine {

#ifdef __EMSCRIPTEN__
// A web page has no huge pages, and its mmap gives back only whole
// mappings: one zero-filled mapping of the size asked for.
Machine::AddressSpace::AddressSpace(size_t size) : size_(size), mapped_(size) {
    void* raw = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<uint8_t*>(raw);
}
#else
Machine::AddressSpace::AddressSpace(size_t size) : size_(size) {
    // One 2 MB page holds the whole megabyte: the machine touches pages all
    // over it at start (interrupt table, BIOS data, ROM, video buffer, the
    // program), and each first touch of a small page is a page fault, the
    // largest part of starting up. Where the kernel gives no huge page the
    // mapping is an ordinary zero-filled one.
    constexpr size_t kHugePage = size_t(2) << 20;
    mapped_ = (size + kHugePage - 1) / kHugePage * kHugePage;
    const size_t reserved = mapped_ + kHugePage;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    // Keep the aligned part of the reservation only.
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const size_t after = start + reserved - (aligned + mapped_);
    if (after > 0) munmap(reinterpret_cast<void*>(aligned + mapped_), after);
    bytes_ = reinterpret_cast<uint8_t*>(aligned);
    madvise(bytes_, mapped_, MADV_HUGEPAGE);
}
#endif

Machine::AddressSpace::~AddressSpace() { munmap(bytes_, mapped_); }

Machine::Machine(const Config& config)
    : config_(config),
      memoryBytes_(uint32_t(std::min<uint16_t>(config.memoryKb, 640)) * 1024),
      memory_(0x100000) {
    // Memory between the configured size and the video buffers is absent.
    std::fill(memory_.begin() + memoryBytes_, memory_.begin() + 0xA0000, 0xFF);
    power_.CutAfter(config.powerCutAfter);
    bios_ = std::make_unique<Bios>(*this);
    drives_ = std::make_unique<Drives>(*this);
    dos_ = std::make_unique<DosKernel>(*this);
    printer_ = std::make_unique<Printer>(*this);
    bios_->Install();
    drives_->Install();
    dos_->Install();
    printer_->Install();
}

Machine::~Machine() = default;

uint16_t Machine::dosVersion() const {
    if (!config_.dosVersionGiven && drives_ && drives_->holdsFat32())
        return platform::kDosVersion710;
    return config_.dosVersion;
}

std::span<uint8_t> Machine::View(uint32_t linear, size_t length) {
    linear &= 0xFFFFF;
    length = std::min<size_t>(length, memory_.size() - linear);
    return {memory_.data() + linear, length};
}

FarPtr Machine::Vector(uint8_t number) const {
    uint32_t at = uint32_t(number) * 4;
    return FarPtr{uint16_t(memory_[at + 2] | memory_[at + 3] << 8),
                  uint16_t(memory_[at] | memory_[at + 1] << 8)};
}

void Machine::SetVector(uint8_t number, FarPtr at) {
    uint32_t p = uint32_t(number) * 4;
    memory_[p] = uint8_t(at.offset);
    memory_[p + 1] = uint8_t(at.offset >> 8);
    memory_[p + 2] = uint8_t(at.segment);
    memory_[p + 3] = uint8_t(at.segment >> 8);
}

void Machine::InstallVector(uint8_t number, FarPtr at, Handler handler) {
    RegisterHandler(at, std::move(handler));
    SetVector(number, at);
}

void Machine::RegisterHandler(FarPtr at, Handler handler) {
    recent_ = {};
    std::unique_ptr<Handler>& slot = handlers_[at.Linear()];
    // A handler may register another at its own address while it runs: the
    // running one is kept until no call is under way.
    if (slot && callDepth_ > 0) retired_.push_back(std::move(slot));
    slot = std::make_unique<Handler>(std::move(handler));
}

Handler* Machine::HandlerAt(uint32_t linear) {
    for (const RecentHandler& recent : recent_)
        if (recent.handler && recent.linear == linear) return recent.handler;
    auto found = handlers_.find(linear);
    if (found == handlers_.end()) return nullptr;
    recent_[nextRecent_++ % recent_.size()] = {linear, found->second.get()};
    return found->second.get();
}

void Machine::CallFar(FarPtr at, Registers& regs) {
    Handler* found = HandlerAt(at.Linear());
    // A vector that points where no handler lives behaves as a bare IRET.
    if (!found) return;
    Handler& handler = *found;
    struct Depth {
        Machine& m;
        explicit Depth(Machine& machine) : m(machine) { ++m.callDepth_; }
        ~Depth() {
            if (--m.callDepth_ == 0) m.retired_.clear();
        }
    } depth(*this);
    handler(regs);
}

void Machine::Interrupt(uint8_t number, Registers& regs) { CallFar(Vector(number), regs); }

void Machine::MapPort(uint16_t port, PortIn in, PortOut out) {
    if (MappedPort* mapped = FindPort(port)) {
        mapped->in = std::move(in);
        mapped->out = std::move(out);
        return;
    }
    ports_.push_back({port, std::move(in), std::move(out)});
}

Machine::MappedPort* Machine::FindPort(uint16_t port) {
    for (MappedPort& mapped : ports_)
        if (mapped.port == port) return &mapped;
    return nullptr;
}

uint8_t Machine::In(uint16_t port) {
    const MappedPort* mapped = FindPort(port);
    if (!mapped || !mapped->in) return 0xFF;
    return mapped->in();
}

void Machine::Out(uint16_t port, uint8_t value) {
    const MappedPort* mapped = FindPort(port);
    if (mapped && mapped->out) mapped->out(value);
}

platform::ProgramImage Machine::LoadProgram(std::span<const uint8_t> code, uint16_t titleOffset,
                                            uint16_t variablesBytes, uint16_t prefixSegment,
                                            const std::string* tail) {
    platform::ProgramImage image;
    image.prefixSegment = prefixSegment;
    image.codeSegment = uint16_t(image.prefixSegment + 0x10);
    uint16_t codeParagraphs = uint16_t((std::max<size_t>(code.size(), 0x100) + 15) / 16);
    image.dataSegment = uint16_t(image.codeSegment + codeParagraphs);
    image.variablesEnd = uint16_t(image.dataSegment + (variablesBytes + 15) / 16);
    image.titleBlock = FarPtr{image.codeSegment, titleOffset};
    image.scratch = FarPtr{image.dataSegment, 0};
    image.scratchSize = 0x200;

    uint32_t psp = uint32_t(image.prefixSegment) << 4;
    std::fill(memory_.begin() + psp, memory_.begin() + psp + 0x100, 0);
    memory_[psp] = 0xCD;  // INT 20h, as DOS puts there
    memory_[psp + 1] = 0x20;
    uint16_t memoryTop = uint16_t(memoryBytes_ >> 4);
    memory_[psp + 2] = uint8_t(memoryTop);
    memory_[psp + 3] = uint8_t(memoryTop >> 8);
    const std::string text = (tail ? *tail : config_.commandTail).substr(0, 126);
    memory_[psp + 0x80] = uint8_t(text.size());
    std::memcpy(&memory_[psp + 0x81], text.data(), text.size());
    memory_[psp + 0x81 + text.size()] = 0x0D;

    uint32_t codeAt = uint32_t(image.codeSegment) << 4;
    std::copy(code.begin(), code.end(), memory_.begin() + codeAt);
    platform::SetImage(image);
    return image;
}

}  // namespace machine

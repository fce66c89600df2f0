#include "app/CommandPrompt.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/Registers.h"

namespace app {

using platform::Registers;

namespace {

class Prompt {
public:
    explicit Prompt(machine::Machine& pc)
        // Its buffers lie in the last KB of memory, which a resident
        // program leaves to DOS.
        : pc_(pc), segment_(uint16_t(pc.memoryBytes() / 16 - 0x40)) {}

    int Run() {
        while (true) {
            Registers r;
            r.set_ah(0x19);
            pc_.Interrupt(0x21, r);
            Print(std::string("\r\n") + char('A' + r.al()) + ">");
            std::string line = ReadLine();
            std::string word = line;
            word.erase(0, word.find_first_not_of(' '));
            word.erase(word.find_last_not_of(' ') + 1);
            std::transform(word.begin(), word.end(), word.begin(),
                           [](char c) { return char(std::toupper(uint8_t(c))); });
            Print("\r\n");
            if (word.empty()) continue;
            if (word == "EXIT") return 0;
            if (word == "CLS") {
                Registers s;
                s.ax = 0x0600;
                s.bx = 0x0700;
                s.cx = 0;
                s.dx = 0x184F;
                pc_.Interrupt(0x10, s);
                s = Registers{};
                s.set_ah(0x02);
                pc_.Interrupt(0x10, s);
                continue;
            }
            if (word == "VER") {
                Registers v;
                v.set_ah(0x30);
                pc_.Interrupt(0x21, v);
                std::string minor = std::to_string(v.ah());
                if (minor.size() < 2) minor = "0" + minor;
                Print("Quenbrix virtual PC, DOS version " + std::to_string(v.al()) + "." + minor +
                      "\r\n");
                continue;
            }
            Print("Bad command or file name\r\n");
        }
    }

private:
    void Print(const std::string& text) {
        uint32_t at = uint32_t(segment_) << 4;
        for (size_t i = 0; i < text.size() && i < 200; ++i)
            pc_.WriteByte(at + uint32_t(i), uint8_t(text[i]));
        pc_.WriteByte(at + uint32_t(std::min<size_t>(text.size(), 200)), '$');
        Registers r;
        r.set_ah(0x09);
        r.ds = segment_;
        r.dx = 0;
        pc_.Interrupt(0x21, r);
    }

    std::string ReadLine() {
        uint32_t at = (uint32_t(segment_) << 4) + 0x100;
        pc_.WriteByte(at, 127);
        pc_.WriteByte(at + 1, 0);
        Registers r;
        r.set_ah(0x0A);
        r.ds = segment_;
        r.dx = 0x100;
        pc_.Interrupt(0x21, r);
        uint8_t count = std::min<uint8_t>(pc_.ReadByte(at + 1), 127);
        std::string line;
        for (uint8_t i = 0; i < count; ++i) line += char(pc_.ReadByte(at + 2 + i));
        return line;
    }

    machine::Machine& pc_;
    uint16_t segment_;
};

}  // namespace

int RunCommandPrompt(machine::Machine& pc) { return Prompt(pc).Run(); }

}  // namespace app

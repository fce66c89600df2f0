#pragma once
// A virtual PC for the directory code's tests: the program loaded, a fresh
// ProgramState with a WorkBuffer, and the BIOS keyboard served from a
// queue of keys. Everything else is the machine's own BIOS and DOS.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "directory/DirectoryTree.h"
#include "machine/Machine.h"
#include "support/ScreenCells.h"
#include "platform/Bios.h"
#include "platform/Machine.h"
#include "screen/TextScreen.h"
#include "shell/Program.h"
#include "shell/ProgramState.h"

namespace dirtest {

struct OutOfKeys {};

// A directory entry from a "NAME    EXT" text of 11 characters.
inline quenbrix::DirEntry Entry(const char* name11, quenbrix::FileAttribute attributes, uint32_t size = 0,
                                uint16_t cluster = 0, uint16_t date = 0, uint16_t time = 0) {
    quenbrix::DirEntry e{};
    std::memcpy(e.name, name11, 8);
    std::memcpy(e.extension, name11 + 8, 3);
    e.attributes = attributes;
    e.size = size;
    e.startCluster = cluster;
    e.date = date;
    e.time = time;
    return e;
}
// The same with the attribute byte as it lies on the disk.
inline quenbrix::DirEntry Entry(const char* name11, uint8_t attributes, uint32_t size = 0,
                                uint16_t cluster = 0, uint16_t date = 0, uint16_t time = 0) {
    return Entry(name11, quenbrix::FileAttribute(attributes), size, cluster, date, time);
}

inline const platform::Bios::Key kEnter{0x0D, 0x1C}, kEsc{0x1B, 0x01}, kUp{0, 0x48},
    kDown{0, 0x50}, kLeft{0, 0x4B}, kRight{0, 0x4D}, kF9{0, 0x43}, kF10{0, 0x44};
inline platform::Bios::Key Char(char c) { return {uint8_t(c), 0x10}; }

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { Boot(); }
    void TearDown() override { platform::Attach(nullptr); }

    void Boot() {
        pc = std::make_unique<machine::Machine>(config);
        platform::Attach(pc.get());
        image = pc->LoadProgram(quenbrix::CodeImage(), quenbrix::TitleBlockOffset());
        quenbrix::ProgramState& s = quenbrix::State();
        s = quenbrix::ProgramState{};
        s.workSegment = image.variablesEnd;
        s.workTop = 0x9000;
        s.dosVersion = 0x1E03;
        s.videoSegment = 0xB800;
        s.crtcPort = 0x3D4;
        s.driveInfo.boot.bytesPerSector = 512;
        s.driveInfo.boot.sectorsPerCluster = 4;
        s.driveInfo.clusterLimit = 1000;
        s.driveInfo.dataAreaBytes = 1u << 20;
        const platform::FarPtr previous = pc->Vector(0x16);
        pc->InstallVector(0x16, {0xE000, 0x0160}, [this, previous](platform::Registers& r) {
            if (r.ah() == 0x00) {
                if (beforeKey) beforeKey();
                if (keys.empty()) throw OutOfKeys{};
                r.ax = keys.front().Word();
                keys.pop_front();
            } else if (r.ah() == 0x01) {
                r.set_zero(true);  // nothing typed ahead
            } else {
                pc->CallFar(previous, r);
            }
        });
    }

    // Places entries as the current directory, right after `treeBytes` of tree.
    void SetDirectory(const std::vector<quenbrix::DirEntry>& entries, uint32_t dirStart = 0x1000) {
        quenbrix::ProgramState& s = quenbrix::State();
        s.dirStart = dirStart;
        s.dirEnd = dirStart + uint32_t(entries.size() * sizeof(quenbrix::DirEntry));
        auto bytes = platform::Memory::Span(quenbrix::WorkAt(dirStart), s.dirEnd - dirStart);
        std::memcpy(bytes.data(), entries.data(), bytes.size());
    }
    quenbrix::DirEntry* EntryAt(size_t index) {
        return reinterpret_cast<quenbrix::DirEntry*>(
                   platform::Memory::Span(quenbrix::WorkAt(quenbrix::State().dirStart), 0).data()) +
               index;
    }
    size_t IndexOf(const quenbrix::DirEntry* e) { return size_t(e - EntryAt(0)); }

    std::string Text(int row, int column, int length) const {
        return testing_support::ScreenText(row, column, length);
    }
    uint8_t Attr(int row, int column) const { return testing_support::ScreenAttr(row, column); }

    // Appends a node to the active tree as the builder does: linked to the
    // node appended last with the same parent.
    quenbrix::NodeRef AddNode(const char* name, quenbrix::NodeRef parent) {
        using namespace quenbrix;
        TreeArea& tree = ActiveTree();
        NodeRef ref = NodeRef(tree.Count());
        tree.end += sizeof(DirNode);
        const WorkView<DirNode> nodes = Nodes(tree);
        DirNode& n = nodes[ref];
        std::memset(&n, 0, sizeof n);
        std::memset(n.name, ' ', 12);
        std::memcpy(n.name, name, std::strlen(name));
        n.parent = parent;
        n.prevSibling = n.nextSibling = n.firstChild = kNoNode;
        n.startCluster = uint16_t(ref + 2);
        for (int i = int(ref) - 1; i >= 0; --i) {
            if (nodes[i].parent != parent) continue;
            n.prevSibling = NodeRef(i);
            nodes[i].nextSibling = ref;
            break;
        }
        if (n.prevSibling == kNoNode && parent != kNoNode) nodes[parent].firstChild = ref;
        return ref;
    }

    machine::Config config;
    std::unique_ptr<machine::Machine> pc;
    platform::ProgramImage image;
    std::deque<platform::Bios::Key> keys;
    std::function<void()> beforeKey;  // runs each time the program waits for a key
};

}  // namespace dirtest

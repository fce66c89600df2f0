#pragma once
// The directory code's tests: the program in process (support/ProgramPc.h)
// with a WorkBuffer and a loaded drive's plausible layout, nothing typed
// ahead, and helpers that place a directory and tree nodes in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "machine/Machine.h"
#include "platform/Machine.h"
#include "support/Keys.h"
#include "support/ProgramPc.h"

namespace dirtest {

// A directory entry from a "NAME    EXT" text of 11 characters.
inline quenbrix::DirEntry Entry(const char* name11, quenbrix::FileAttribute attributes,
                                uint32_t size = 0, uint16_t cluster = 0, uint16_t date = 0,
                                uint16_t time = 0) {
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

using qbtest::Char;
using qbtest::kDown;
using qbtest::kEnter;
using qbtest::kEsc;
using qbtest::kF10;
using qbtest::kF8;
using qbtest::kF9;
using qbtest::kLeft;
using qbtest::kRight;
using qbtest::kUp;

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { Boot(); }

    // The program on a machine of `config` (again, after a test changed it),
    // with a WorkBuffer and nothing typed ahead.
    void Boot() {
        qbtest::ProgramPc::Options options;
        options.config = config;
        options.typeAhead = false;
        options.keys = &keys;
        program.reset();
        program = std::make_unique<qbtest::ProgramPc>(options);
        program->beforeWait = [this] {
            if (beforeKey) beforeKey();
        };
        pc = &program->pc();
        image = program->image();
        program->GiveWorkBuffer(0x9000);
        quenbrix::ProgramState& s = quenbrix::State();
        s.dosVersion = 0x1E03;
        s.videoSegment = 0xB800;
        s.crtcPort = 0x3D4;
        s.driveInfo.boot.bytesPerSector = 512;
        s.driveInfo.boot.sectorsPerCluster = 4;
        s.driveInfo.clusterLimit = 1000;
        s.driveInfo.dataAreaBytes = 1u << 20;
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
        return program->Text(row, column, length);
    }
    uint8_t Attr(int row, int column) const { return program->Attr(row, column); }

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
    std::deque<qbtest::Key> keys;
    std::function<void()> beforeKey;  // runs each time the program waits for a key
    std::unique_ptr<qbtest::ProgramPc> program;
    machine::Machine* pc = nullptr;
    platform::ProgramImage image;
};

}  // namespace dirtest

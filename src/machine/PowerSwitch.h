#pragma once
// The virtual PC's power switch, for tests of what an interrupted write
// leaves behind: it counts the sector writes that reach the machine's images
// (INT 13h writes and formats, INT 26h, DOS's own writes, the image
// commands), and when armed cuts the power right after the Nth. That write
// reaches its image, no later one does, and PowerCut unwinds the machine to
// main() as a pulled plug would stop a PC.
#include <cstdint>

namespace machine {

// Thrown when the power is cut; carries the number of sector writes that
// reached the images.
struct PowerCut {
    uint64_t writes = 0;
};

class PowerSwitch {
public:
    // 0: never cut.
    void CutAfter(uint64_t writes) { cutAfter_ = writes; }
    bool armed() const { return cutAfter_ != 0; }
    uint64_t writes() const { return writes_; }

    // Called before a sector write: once the power is off nothing more is
    // written.
    void BeforeWrite() const {
        if (off_) throw PowerCut{writes_};
    }
    // Called after `sectors` sector writes reached an image.
    void Count(uint64_t sectors = 1) {
        writes_ += sectors;
        if (armed() && writes_ >= cutAfter_) {
            off_ = true;
            throw PowerCut{writes_};
        }
    }

private:
    uint64_t cutAfter_ = 0;
    uint64_t writes_ = 0;
    bool off_ = false;
};

}  // namespace machine

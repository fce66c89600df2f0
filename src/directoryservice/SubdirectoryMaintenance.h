#pragma once
// The maintenance of sub-directories in the directory service: rename,
// create and remove, and DOS's current directory changed, from the chooser
// in maintenance mode, and a sub-directory added to the listed directory;
// each keeps the directory tree in step without a rescan.
#include "directory/Chooser.h"

namespace quenbrix {

// The chooser's maintenance keys: F1 rename, F2 create, F3 remove, F4
// change DOS's current directory, on the selected directory.
class SubdirectoryMaintenance final : public MaintenanceKeys {
public:
    void ShowKeys() override;
    Maintenance Run(int key) override;
};

// F2 of the directory service: a sub-directory made in the listed directory
// (the listed directory is read again when one was made).
void AddSubdirectoryHere();

}  // namespace quenbrix

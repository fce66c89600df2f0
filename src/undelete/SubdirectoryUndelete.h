#pragma once
// Undelete of a sub-directory. A directory's entry carries no size, so the
// length of its chain cannot be known: only its first cluster is taken
// back, and only after that cluster is found to still begin with the
// directory's own "." entry and a ".." entry that points to the directory
// that lists it.
#include "core/ProgramState.h"

namespace quenbrix {

enum class SubdirectoryResult : uint8_t { Undeleted, Unsuccessful };

// Checks the first cluster of `entry` (a deleted sub-directory of the
// current directory), and when it holds the directory's beginning gives it
// a chain of that one cluster with the first character in
// State().newName[0]. Shows the result and waits for a key. Nothing is
// written when the check fails.
SubdirectoryResult UndeleteSubdirectory(DirEntry& entry);

// The check alone: whether `sector` (the first sector of the entry's start
// cluster) begins with "." pointing to `startCluster` and ".." pointing to
// `parentCluster` (0 for the root).
bool BeginsDirectory(const uint8_t* sector, uint16_t startCluster, uint16_t parentCluster);

}  // namespace quenbrix

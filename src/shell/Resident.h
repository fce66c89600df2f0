#pragma once
// Resident operation: installation at start-up and the return to the
// interrupted program at exit.

namespace quenbrix {

// Installs the program resident after a successful start-up with /R.
// Ends the program through DOS when it stays resident; returns only when
// the program must end normally instead.
void InstallResident();

// The exit of a popped-up program: puts the interrupted program back.
void ReturnToInterrupted();

}  // namespace quenbrix

// Resident installation is not part of this version: a valid /R option
// ends the program with a line that says so, and nothing is installed.
#include "shell/Resident.h"

#include "platform/Dos.h"

namespace quenbrix {

void InstallResident() {
    platform::Dos::WriteString("\n\rQuenbrix cannot be installed resident in this version.\n\r");
}

void ReturnToInterrupted() {}

}  // namespace quenbrix

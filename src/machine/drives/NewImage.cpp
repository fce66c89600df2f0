// Placeholder until images can be made.
#include "machine/ImageCommands.h"

namespace machine {

int NewImage(const std::string&, const std::string&, bool, std::string& error) {
    error = "making images is not available yet";
    return 1;
}

}  // namespace machine

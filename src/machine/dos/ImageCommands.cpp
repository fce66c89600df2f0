// Placeholder until the DOS file system exists.
#include "machine/ImageCommands.h"

namespace machine {

int PutFile(const Config&, const std::string&, const std::string&, std::string& error) {
    error = "--put is not available yet";
    return 1;
}
int GetFile(const Config&, const std::string&, const std::string&, std::string& error) {
    error = "--get is not available yet";
    return 1;
}
int MakeDirectory(const Config&, const std::string&, std::string& error) {
    error = "--mkdir is not available yet";
    return 1;
}
std::vector<std::string> EnsureDemoDisks(std::string& error) {
    error = "demo disks are not available yet";
    return {};
}

}  // namespace machine

// The command prompt that the PC shows after Quenbrix has gone resident.
#include <gtest/gtest.h>

#include <sstream>

#include "app/CommandPrompt.h"
#include "machine/Bios.h"
#include "platform/Machine.h"
#include "terminal/Headless.h"

namespace {

TEST(CommandPrompt, ReadsLinesThroughDosUntilExit) {
    machine::Config config;
    config.disketteDrives = 1;
    std::ostringstream out;
    terminal::Headless keys(terminal::ParseKeyScript("\"ver\" Enter \"dir\" Enter \"exit\" Enter"),
                            out);
    machine::Machine pc(config);
    pc.AttachFrontEnd(&keys);
    platform::Attach(&pc);
    EXPECT_EQ(app::RunCommandPrompt(pc), 0);
    std::string screen = terminal::Headless::TextSnapshot(pc.bios().VisiblePage());
    EXPECT_NE(screen.find("A>ver"), std::string::npos) << screen;
    EXPECT_NE(screen.find("DOS version 3.30"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Bad command or file name"), std::string::npos) << screen;
    EXPECT_NE(screen.find("A>exit"), std::string::npos) << screen;
}

}  // namespace

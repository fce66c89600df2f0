#include "app/App.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/CommandPrompt.h"
#include "machine/Bios.h"
#include "machine/ImageCommands.h"
#include "machine/Machine.h"
#include "machine/drives/Drives.h"
#include "platform/Machine.h"
#include "shell/Program.h"
#include "terminal/Headless.h"
#include "terminal/KeyScript.h"
#include "terminal/Terminal.h"

namespace app {

namespace {

int Fail(int code, const std::string& message) {
    std::cerr << "quenbrix: " << message << "\n";
    return code;
}

int RunImageCommands(const Options& o) {
    std::string error;
    if (!o.newImageFile.empty()) {
        int code = machine::NewImage(o.newImageFile, o.newImageSize, o.force, error);
        if (code != 0) return Fail(code, error);
    }
    for (const ImageCommand& c : o.imageCommands) {
        int code = 0;
        switch (c.kind) {
            case ImageCommand::Kind::Put:
                code = machine::PutFile(o.config, c.first, c.second, error);
                break;
            case ImageCommand::Kind::Get:
                code = machine::GetFile(o.config, c.first, c.second, error);
                break;
            case ImageCommand::Kind::MakeDirectory:
                code = machine::MakeDirectory(o.config, c.first, error);
                break;
        }
        if (code != 0) return Fail(code, error);
    }
    return 0;
}

// Runs the program on `pc` until it ends or the script runs out.
int RunProgram(machine::Machine& pc, machine::FrontEnd& frontEnd) {
    int code = 0;
    platform::Attach(&pc);
    pc.LoadProgram(quenbrix::CodeImage(), quenbrix::TitleBlockOffset());
    bool resident = false;
    try {
        code = quenbrix::RunProgram();
    } catch (const machine::ScriptEnded&) {
        code = 0;
    } catch (const machine::ProgramEnded& ended) {
        code = ended.code;
        resident = ended.resident;
    }
    // Resident: the PC goes on at a command prompt, over which the hot key
    // pops Quenbrix up.
    while (resident) {
        resident = false;
        try {
            code = RunCommandPrompt(pc);
        } catch (const machine::ScriptEnded&) {
            code = 0;
        } catch (const machine::ProgramEnded& ended) {
            code = ended.code;
            resident = ended.resident;
        }
    }
    machine::Bios& bios = pc.bios();
    frontEnd.Finish(bios.VisiblePage(), bios.videoMode(), bios.Cursor());
    pc.drives().Flush();
    return code;
}

}  // namespace

int Run(const Options& options) {
    if (!options.newImageFile.empty() || !options.imageCommands.empty())
        return RunImageCommands(options);

    machine::Config config = options.config;

    // A malformed script is refused before anything else happens.
    std::vector<terminal::ScriptAction> script;
    if (options.headless && !options.keysPath.empty()) {
        std::string text;
        if (options.keysPath == "-") {
            text.assign(std::istreambuf_iterator<char>(std::cin), {});
        } else {
            std::ifstream in(options.keysPath, std::ios::binary);
            if (!in) return Fail(2, "cannot read the key script " + options.keysPath);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        try {
            script = terminal::ParseKeyScript(text);
        } catch (const terminal::ScriptError& e) {
            return Fail(2, e.what());
        }
    }

    if (!options.anyDrive()) {
        std::string error;
        std::vector<std::string> demo = machine::EnsureDemoDisks(error);
        if (demo.empty()) return Fail(1, "cannot make the demo disks: " + error);
        config.images = demo;
    }

    try {
        if (options.headless) {
            std::ofstream file;
            std::ostream* out = &std::cout;
            if (options.screenOut != "-") {
                file.open(options.screenOut, std::ios::binary | std::ios::trunc);
                if (!file) return Fail(2, "cannot write the screen output " + options.screenOut);
                out = &file;
            }
            terminal::Headless headless(std::move(script), *out);
            machine::Machine pc(config);
            pc.AttachFrontEnd(&headless);
            return RunProgram(pc, headless);
        }
        std::string error;
        machine::Machine pc(config);
        std::unique_ptr<terminal::Terminal> screen = terminal::Terminal::Open(error);
        if (!screen) return Fail(1, error);
        pc.AttachFrontEnd(screen.get());
        int code = RunProgram(pc, *screen);
        pc.AttachFrontEnd(nullptr);
        screen.reset();  // gives the terminal back before anything is printed
        return code;
    } catch (const std::exception& e) {
        return Fail(1, e.what());
    }
}

}  // namespace app

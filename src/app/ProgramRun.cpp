#include "app/ProgramRun.h"

#include <string>

#include "app/CommandPrompt.h"
#include "core/Program.h"
#include "machine/Bios.h"
#include "machine/drives/Drives.h"
#include "platform/Machine.h"
#include "shell/RunProgram.h"

namespace app {

namespace {

// Starts another copy of the program from the prompt, loaded at the first
// free paragraph (above the resident copy). DOS gives the Ctrl-Break and
// critical-error vectors back when a program ends, so the prompt does not
// keep the ended copy's handlers.
int StartAnotherCopy(machine::Machine& pc, const std::string& tail, uint16_t& freeSegment) {
    const platform::FarPtr ctrlBreak = pc.Vector(0x23), criticalError = pc.Vector(0x24);
    pc.LoadProgram(quenbrix::CodeImage(), quenbrix::TitleBlockOffset(), 0x4000, freeSegment, &tail);
    int code = 0;
    try {
        code = quenbrix::RunProgram();
    } catch (const machine::ProgramEnded& ended) {
        code = ended.code;
        if (ended.resident) freeSegment = uint16_t(freeSegment + ended.keptParagraphs);
    }
    pc.SetVector(0x23, ctrlBreak);
    pc.SetVector(0x24, criticalError);
    return code;
}

}  // namespace

int RunProgram(machine::Machine& pc, machine::FrontEnd& frontEnd,
               std::vector<std::string>& unsaved) {
    int code = 0;
    platform::Attach(&pc);
    pc.LoadProgram(quenbrix::CodeImage(), quenbrix::TitleBlockOffset());
    bool resident = false;
    uint16_t freeSegment = machine::Layout::kDosEnd;
    try {
        code = quenbrix::RunProgram();
    } catch (const machine::ScriptEnded&) {
        code = 0;
    } catch (const machine::ProgramEnded& ended) {
        code = ended.code;
        resident = ended.resident;
        freeSegment = uint16_t(freeSegment + ended.keptParagraphs);
    }
    // Resident: the PC goes on at a command prompt, over which the hot key
    // pops Quenbrix up.
    if (resident) {
        const StartQuenbrix start = [&](const std::string& tail) {
            return StartAnotherCopy(pc, tail, freeSegment);
        };
        try {
            code = RunCommandPrompt(pc, start);
        } catch (const machine::ScriptEnded&) {
            code = 0;
        } catch (const machine::ProgramEnded& ended) {
            code = ended.code;
        }
    }
    machine::Bios& bios = pc.bios();
    frontEnd.Finish(bios.VisiblePage(), bios.videoMode(), bios.Cursor());
    // What the drives still hold back reaches the images; a change that
    // cannot be saved fails the run (the caller says so once the front end
    // has given the terminal back).
    unsaved = pc.drives().Flush();
    if (!unsaved.empty()) code = 1;
    return code;
}
}  // namespace app

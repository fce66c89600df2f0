// Quenbrix in a web page: the program on its virtual PC, shown by the
// page's front end. The page (page.js) writes the images into the
// in-memory file system, tells what it wants through the qb_ functions
// below and calls main, which runs the PC once, as the command line does.
// To start again (other images, another display) the page makes a new
// instance of the module, which starts as fresh as a new process.
#include <emscripten.h>
#include <sys/stat.h>

#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProgramRun.h"
#include "machine/Config.h"
#include "machine/ImageCommands.h"
#include "machine/Machine.h"
#include "machine/dos/Printer.h"
#include "machine/drives/Drives.h"
#include "terminal/Cp437.h"
#include "terminal/KeyScript.h"
#include "web/PageFrontEnd.h"

namespace {

// What the page asked for this start of the PC.
struct PageSettings {
    std::vector<std::string> images;  // in the page's order, as on a command line
    bool mono = false;
    std::vector<terminal::ScriptAction> script;  // run before the page's own keys
};

// The one page: what its JavaScript set, the front end of the run under
// way (nullptr before and after it) and the texts handed back to it.
struct Page {
    PageSettings settings;
    web::PageFrontEnd* frontEnd = nullptr;
    std::ostringstream snapshots;  // of the key script
    std::string text;              // the last text returned to the page
};

Page& ThePage() {
    static Page page;
    return page;
}

// The page's side: a message in its status line, the images the run uses
// (demo disks included) one per line, and the end of the run.
EM_JS(void, PageStatus, (const char* text), { Module.qbStatus(UTF8ToString(text)); });
EM_JS(void, PageImages, (const char* paths), { Module.qbImages(UTF8ToString(paths)); });
EM_JS(void, PageEnded, (int code), { Module.qbEnded(code); });

machine::Config ConfigFor(const PageSettings& settings, std::string& error) {
    machine::Config config;
    config.display = settings.mono ? machine::Display::Mono : machine::Display::Colour;
    config.images = settings.images;
    config.printerPath = "/printer/quenbrix-printer.txt";
    if (config.images.empty()) config.images = machine::EnsureDemoDisks(error);
    return config;
}

// One start of the PC; returns the program's exit code, or -1 when the PC
// could not start or stopped on an error.
int RunOnce(Page& page, std::vector<terminal::ScriptAction> script) {
    std::string error;
    machine::Config config = ConfigFor(page.settings, error);
    if (config.images.empty()) {
        PageStatus(("cannot make the demo disks: " + error).c_str());
        return -1;
    }
    std::string paths;
    for (const std::string& path : config.images) paths += path + "\n";
    PageImages(paths.c_str());
    try {
        machine::Machine pc(config);
        std::string notices;
        for (const std::string& line : pc.drives().notices()) notices += line + "\n";
        PageStatus(notices.c_str());
        // Images are whole whenever the program waits for a key: nothing is
        // held back by then.
        web::PageFrontEnd frontEnd(std::move(script), page.snapshots,
                                   [&pc] { pc.drives().Flush(); });
        page.frontEnd = &frontEnd;
        pc.AttachFrontEnd(&frontEnd);
        int code = -1;
        std::vector<std::string> unsaved;
        try {
            code = app::RunProgram(pc, frontEnd, unsaved);
        } catch (const machine::PowerCut&) {
            // Only --power-cut stops the power, and the page has none.
        }
        for (const std::string& line : unsaved) PageStatus(line.c_str());
        pc.AttachFrontEnd(nullptr);
        page.frontEnd = nullptr;
        std::string printer = pc.printer().Finish();
        if (!printer.empty()) PageStatus(("the printer file: " + printer).c_str());
        return code;
    } catch (const std::exception& e) {
        page.frontEnd = nullptr;
        PageStatus(e.what());
        return -1;
    }
}

}  // namespace

// The page's calls. Strings are UTF-8; a returned string stays valid until
// the next call that returns one.
extern "C" {

EMSCRIPTEN_KEEPALIVE void qb_clear_images() { ThePage().settings.images.clear(); }

EMSCRIPTEN_KEEPALIVE void qb_add_image(const char* path) {
    ThePage().settings.images.push_back(path);
}

EMSCRIPTEN_KEEPALIVE void qb_set_mono(int mono) { ThePage().settings.mono = mono != 0; }

// The key script run first; returns "" or the one-line error.
EMSCRIPTEN_KEEPALIVE const char* qb_set_script(const char* text) {
    Page& page = ThePage();
    page.text.clear();
    try {
        page.settings.script = terminal::ParseKeyScript(text);
    } catch (const terminal::ScriptError& e) {
        page.settings.script.clear();
        page.text = e.what();
    }
    return page.text.c_str();
}

// A key typed on the page, as key-script tokens; 0 when they are not.
EMSCRIPTEN_KEEPALIVE int qb_type(const char* tokens) {
    Page& page = ThePage();
    if (!page.frontEnd) return 0;
    return page.frontEnd->Type(tokens) ? 1 : 0;
}

// The run ends at the program's next wait for a key, with its images
// whole, so that the page can start again with other settings.
EMSCRIPTEN_KEEPALIVE void qb_end_run() {
    Page& page = ThePage();
    if (page.frontEnd) page.frontEnd->EndRun();
}

// The key script's snapshots so far.
EMSCRIPTEN_KEEPALIVE const char* qb_snapshots() {
    Page& page = ThePage();
    page.text = page.snapshots.str();
    return page.text.c_str();
}

// The glyph the PC shows for a character code, for the page's table.
EMSCRIPTEN_KEEPALIVE const char* qb_glyph(int code) {
    return terminal::Cp437ToUtf8(uint8_t(code)).c_str();
}

}  // extern "C"

int main() {
    // Emscripten's file system starts with a umask that takes every
    // permission away: the demo disks would be made unwritable.
    ::umask(022);
    Page& page = ThePage();
    int code = RunOnce(page, std::move(page.settings.script));
    PageEnded(code);
    return code < 0 ? 1 : code;
}

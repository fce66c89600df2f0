#include "app/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>

namespace app {

namespace {

constexpr const char* kVersion = "Quenbrix 1.10";

constexpr const char* kFooter = R"(
Arguments that begin with '/' and name no existing file are passed to
Quenbrix itself as its DOS options, unchanged:
  /Rnnn[K]   install resident with nnn KB (128 to 576)
  /Fn        hot key Ctrl+Fn (n = 1 to 10) instead of Ctrl+Esc
  /BW        black-and-white mode on a colour display

Images named without an option: diskette-sized ones (160K, 180K, 320K,
360K, 720K, 1.2M, 1.44M) become A: then B:, any other is a hard disk from
C: on. With no drive at all, the demo disks in $XDG_DATA_HOME/quenbrix
(~/.local/share/quenbrix) are made on first run and attached.

Keys in the terminal: as on a PC keyboard (arrows, Home, End, PgUp, PgDn,
Ins, Del, F1-F10, Ctrl+F1-F10, Alt+key, Backspace, Tab, Enter, Esc).
  F12          Ctrl+Esc (the hot key; terminals have no code for it)
  F11          put the next diskette of A:'s list into A: (--drive A=X,Y)
  Shift+F11    the same for B:

Headless key scripts (--keys), tokens separated by white space:
  Enter Esc Tab Backspace Space Up Down Left Right Home End PgUp PgDn
  Ins Del F1..F10 Ctrl+F1..Ctrl+F10 Ctrl+Esc Ctrl+C Ctrl+Break
  "text"     types each character ("" inside types a quote)
  Early KEY  hands KEY to the program's next poll (Esc during a long job)
  Snap       appends the screen: 25 lines of 80 characters, an empty line
  SnapAttr   appends the attributes: 25 lines of 160 hex digits, empty line
  Swap:A     next diskette into A: (Swap:B for B:)
  # ...      comment to the end of the line
Keys are typed when the program waits for one; when none is left, the
screen is appended once more and Quenbrix exits 0. Exit 2: bad arguments
or a malformed script.)";

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(uint8_t(s.back()))) s.pop_back();
    size_t start = 0;
    while (start < s.size() && std::isspace(uint8_t(s[start]))) ++start;
    return s.substr(start);
}

// "A", "a" or "A:" as a drive letter.
char ParseLetter(const std::string& text, const std::string& option) {
    std::string t = text;
    if (t.size() == 2 && t[1] == ':') t.pop_back();
    if (t.size() != 1 || !std::isalpha(uint8_t(t[0])))
        throw CLI::ValidationError(option, "\"" + text + "\" is not a drive letter");
    return char(std::toupper(uint8_t(t[0])));
}

uint16_t ParseDosVersion(const std::string& text) {
    static const struct {
        const char* name;
        uint8_t major, minor;
    } kVersions[] = {{"2.0", 2, 0},   {"2.1", 2, 10},  {"3.0", 3, 0},   {"3.1", 3, 10},
                     {"3.2", 3, 20},  {"3.3", 3, 30},  {"2.00", 2, 0},  {"2.10", 2, 10},
                     {"3.00", 3, 0},  {"3.10", 3, 10}, {"3.20", 3, 20}, {"3.30", 3, 30}};
    for (const auto& v : kVersions)
        if (text == v.name) return uint16_t(v.minor << 8 | v.major);
    throw CLI::ValidationError("--dos", "\"" + text + "\" is not one of 2.0 2.1 3.0 3.1 3.2 3.3");
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace

bool IsDosOption(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '/') return false;
    std::error_code ec;
    if (std::filesystem::exists(argument, ec)) return false;
    // Only letters, digits and further slashes, as in "/R128K/F1".
    for (char c : argument)
        if (!std::isalnum(uint8_t(c)) && c != '/') return false;
    return true;
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv) {
    ParseOutcome outcome;
    Options& o = outcome.options;
    machine::Config& config = o.config;

    // DOS-style options go to the program's command tail as typed. The
    // values of our own options are never taken for them.
    static const std::pair<const char*, int> kArity[] = {
        {"--machine", 1}, {"--display", 1}, {"--memory", 1}, {"--diskette-drives", 1},
        {"--drive", 1}, {"--read-only", 1}, {"--empty", 1}, {"--bad-sector", 1},
        {"--dos", 1}, {"--rom-text", 1}, {"--printer", 1}, {"--new-image", 2}, {"--put", 2}, {"--get", 2},
        {"--mkdir", 1}, {"--keys", 1}, {"--screen-out", 1}};
    std::vector<std::string> args;
    int pendingValues = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (pendingValues > 0) {
            --pendingValues;
            args.push_back(a);
            continue;
        }
        for (const auto& [name, arity] : kArity)
            if (a == name) pendingValues = arity;
        if (IsDosOption(a)) {
            config.commandTail += " " + a;
        } else {
            args.push_back(a);
        }
    }
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first

    CLI::App cli{"Quenbrix - a full-screen disk and file utility for FAT12/FAT16 disk images,\n"
                 "running in a small virtual PC of its own.",
                 "quenbrix"};
    cli.footer(kFooter);
    cli.set_version_flag("--version", kVersion, "Show the version and exit");
    cli.get_formatter()->column_width(30);

    std::string machineName = "at", display = "colour";
    cli.add_option("--machine", machineName, "Machine model (default at)")
        ->check(CLI::IsMember({"pc", "xt", "at", "pcjr"}).description(""))->type_name("pc|xt|at|pcjr");
    cli.add_option("--display", display, "Display adapter (default colour)")
        ->check(CLI::IsMember({"colour", "color", "mono"}).description(""))->type_name("colour|mono");
    cli.add_option("--memory", config.memoryKb,
                   "Memory in KB, 64 to 640 in steps of 16 (640)")
        ->check([](const std::string& v) -> std::string {
            try {
                size_t used = 0;
                int kb = std::stoi(v, &used);
                if (used == v.size() && kb >= 64 && kb <= 640 && kb % 16 == 0) return "";
            } catch (...) {
            }
            return "\"" + v + "\" is not a multiple of 16 from 64 to 640";
        })
        ->type_name("KB");
    int disketteDrives = 2;
    cli.add_option("--diskette-drives", disketteDrives, "Diskette drives (default 2)")
        ->check(CLI::IsMember({1, 2}).description(""))->type_name("1|2");

    cli.add_option("IMAGE", config.images, "Disk images to attach");

    cli.add_option_function<std::string>(
           "--drive",
           [&](const std::string& spec) {
               auto eq = spec.find('=');
               if (eq == std::string::npos || eq + 1 >= spec.size())
                   throw CLI::ValidationError("--drive", "\"" + spec + "\" is not L=PATH[,PATH...]");
               machine::DriveSpec d;
               d.letter = ParseLetter(spec.substr(0, eq), "--drive");
               for (const auto& p : Split(spec.substr(eq + 1), ','))
                   if (!p.empty()) d.paths.push_back(p);
               if (d.paths.empty())
                   throw CLI::ValidationError("--drive", "\"" + spec + "\" names no image");
               for (const auto& other : config.drives)
                   if (other.letter == d.letter)
                       throw CLI::ValidationError("--drive", std::string("drive ") + d.letter +
                                                                 ": is given twice");
               config.drives.push_back(d);
           },
           "Images of drive L (diskettes: swap with F11)")
        ->type_name("L=PATH[,PATH...]")
        ->trigger_on_parse();
    cli.add_option_function<std::string>(
           "--read-only", [&](const std::string& l) { config.readOnly.insert(ParseLetter(l, "--read-only")); },
           "Drive L is write-protected")
        ->type_name("L")
        ->trigger_on_parse();
    cli.add_option_function<std::string>(
           "--empty", [&](const std::string& l) { config.empty.insert(ParseLetter(l, "--empty")); },
           "Drive L exists but holds no diskette")
        ->type_name("L")
        ->trigger_on_parse();
    cli.add_option_function<std::string>(
           "--bad-sector",
           [&](const std::string& spec) {
               auto colon = spec.find(':');
               if (colon == std::string::npos)
                   throw CLI::ValidationError("--bad-sector", "\"" + spec + "\" is not L:N[,N...]");
               char letter = ParseLetter(spec.substr(0, colon), "--bad-sector");
               for (const auto& n : Split(spec.substr(colon + 1), ',')) {
                   size_t used = 0;
                   unsigned long value = 0;
                   try {
                       value = std::stoul(n, &used);
                   } catch (...) {
                       used = 0;
                   }
                   if (n.empty() || used != n.size() || !std::isdigit(uint8_t(n[0])) ||
                       value > 0xFFFFFFFFul)
                       throw CLI::ValidationError("--bad-sector",
                                                  "\"" + n + "\" is not a sector number");
                   config.badSectors[letter].push_back(uint32_t(value));
               }
           },
           "Logical sector N of drive L is bad")
        ->type_name("L:N[,N...]")
        ->trigger_on_parse();
    std::string dosVersion;
    cli.add_option("--dos", dosVersion, "DOS version: 2.0 2.1 3.0 3.1 3.2 3.3 (3.3)")->type_name("VERSION");
    cli.add_option("--rom-text", config.romText, "A maker's text in the system ROM, in place of ours")
        ->check([](const std::string& v) -> std::string {
            bool printable = std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
            return !v.empty() && v.size() <= 64 && printable ? "" : "\"" + v + "\" is not 1 to 64 ASCII characters";
        })->type_name("TEXT");
    cli.add_option("--printer", config.printerPath,
                   "Printer file (quenbrix-printer.txt)")->type_name("PATH");
    cli.add_flag("--printer-offline", config.printerOffline, "The printer is not ready");

    std::vector<std::string> newImage;
    cli.add_option("--new-image", newImage, "New image: 160K..1.44M or 1M..32M")
        ->type_name("FILE SIZE")
        ->expected(2)
        ->allow_extra_args(false);
    cli.add_flag("--force", o.force, "--new-image may replace a file");
    cli.add_option_function<std::vector<std::string>>(
           "--put",
           [&](const std::vector<std::string>& v) {
               o.imageCommands.push_back({ImageCommand::Kind::Put, v.at(0), v.at(1)});
           },
           "Copy a host file into a drive")
        ->type_name("HOSTFILE L:\\PATH")
        ->expected(2)
        ->allow_extra_args(false)
        ->trigger_on_parse();
    cli.add_option_function<std::vector<std::string>>(
           "--get",
           [&](const std::vector<std::string>& v) {
               o.imageCommands.push_back({ImageCommand::Kind::Get, v.at(0), v.at(1)});
           },
           "Copy a file out of a drive")
        ->type_name("L:\\PATH HOSTFILE")
        ->expected(2)
        ->allow_extra_args(false)
        ->trigger_on_parse();
    cli.add_option_function<std::string>(
           "--mkdir",
           [&](const std::string& v) {
               o.imageCommands.push_back({ImageCommand::Kind::MakeDirectory, v, ""});
           },
           "Make a directory on a drive")
        ->type_name("L:\\PATH")
        ->trigger_on_parse();

    cli.add_flag("--headless", o.headless, "No terminal: keys from a script");
    cli.add_option("--keys", o.keysPath, "Key script (- standard input)")->type_name("FILE");
    cli.add_option("--screen-out", o.screenOut, "Snapshots (- standard output)")
        ->type_name("FILE");

    try {
        cli.parse(args);
    } catch (const CLI::CallForHelp&) {
        outcome.output = cli.help();
        for (size_t at; (at = outcome.output.find(" x 2")) != std::string::npos;)
            outcome.output.replace(at, 4, "    ");
        if (outcome.output.back() != '\n') outcome.output += '\n';
        return outcome;
    } catch (const CLI::CallForVersion&) {
        outcome.output = std::string(kVersion) + "\n";
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.exitCode = 2;
        outcome.error = "quenbrix: " + Trim(e.what()) + " (see quenbrix --help)";
        return outcome;
    }

    config.model = machineName == "pc"   ? machine::Model::Pc
                   : machineName == "xt" ? machine::Model::Xt
                   : machineName == "pcjr" ? machine::Model::PcJr
                                           : machine::Model::At;
    config.display = display == "mono" ? machine::Display::Mono : machine::Display::Colour;
    config.disketteDrives = uint8_t(disketteDrives);
    try {
        if (!dosVersion.empty()) config.dosVersion = ParseDosVersion(dosVersion);
    } catch (const CLI::ParseError& e) {
        outcome.exitCode = 2;
        outcome.error = "quenbrix: " + Trim(e.what());
        return outcome;
    }
    if (!newImage.empty()) {
        o.newImageFile = newImage.at(0);
        o.newImageSize = newImage.at(1);
    }
    auto refuse = [&](const std::string& why) {
        outcome.exitCode = 2;
        outcome.error = "quenbrix: " + why;
        return outcome;
    };
    if (o.force && o.newImageFile.empty()) return refuse("--force goes with --new-image");
    if (!o.imageCommands.empty() && !o.anyDrive())
        return refuse("--put, --get and --mkdir need a drive (an IMAGE or --drive)");
    if (!o.headless && (!o.keysPath.empty() || o.screenOut != "-"))
        return refuse("--keys and --screen-out go with --headless");
    outcome.run = true;
    return outcome;
}

}  // namespace app

/*
 * Turns argv into a ParseOutcome for the rest of the program. Arguments that look like the
 * program's own DOS options are first pulled out into config.commandTail, and everything else goes
 * to CLI11. The option groups write either straight into Options and Config or into Choices, whose
 * strings ApplyChoices then turns into Config values. CheckCombinations runs last and refuses
 * options that each parse but do not go together. The caller gets one of three results: help or
 * version text to print, an error line with exit code 2, or run set to true.
 */
#include "app/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

namespace app {

namespace {

#ifndef QUENBRIX_VERSION
// Used only when the build does not define QUENBRIX_VERSION, so a build-time definition always
// takes precedence.
#define QUENBRIX_VERSION "1.10"
#endif
// Adjacent string literals are joined at compile time, so kVersion is one constant string with no
// runtime formatting.
constexpr const char* kVersion = "Quenbrix " QUENBRIX_VERSION;

// cli.footer appends this raw string after the option list in --help output, so it is written to
// line up with CLI11's column layout rather than being parsed in any way.
constexpr const char* kFooter = R"(
Arguments that begin with '/' and name no existing file are passed to
Quenbrix itself as its DOS options, unchanged:
  /Rnnn[K]   install resident with nnn KB (128 to 576)
  /Fn        hot key Ctrl+Fn (n = 1 to 10) instead of Ctrl+Esc
  /BW        black-and-white mode on a colour display

Images named without an option: diskette-sized ones (160K, 180K, 320K,
360K, 720K, 1.2M, 1.44M) and diskette containers become A: then B:, any
other is a hard disk from C: on. With no drive at all, the demo disks in
$XDG_DATA_HOME/quenbrix (~/.local/share/quenbrix) are made on first run and
attached.

Images may be raw, diskette containers read and written through LibDsk
(ImageDisk .IMD, TeleDisk .TD0, CopyQM .CQM, CPCEMU .DSK, CFI; ApriDisk
read-only), or VHD hard disks (fixed or dynamic). --new-image makes an
.imd, .td0, .cqm or .vhd file by its name. QCOW2, VMDK, VDI and VHDX disks
are named with the qemu-img command that makes them raw.

File systems read: FAT12, FAT16 (up to 2 GB) and FAT32, as a bare volume
or in partitions (primary ones, then the logical drives of an extended
one). FAT32 is DOS 7.1's: with a FAT32 volume attached DOS reports 7.10
unless --dos names a version, and under an earlier one given with --dos a
FAT32 volume is foreign. A volume of any other kind (exFAT, NTFS,
ext2/3/4, or a disk with an empty partition table) gets a drive letter
that only says what it holds; nothing is ever written to it.

An attached image is locked (flock) against a second Quenbrix, but mtools
and most other tools do not look at that lock: use one tool at a time on
an image.

The terminal: colours unless NO_COLOR is set (to anything but empty);
UTF-8 glyphs where the locale's character set is UTF-8, otherwise the
terminal's own line characters and ASCII; in a terminal larger than 80x25
the screen is centred.

Keys in the terminal: as on a PC keyboard (arrows, Home, End, PgUp, PgDn,
Ins, Del, F1-F10, Ctrl+F1-F10, Alt+key, Backspace, Tab, Enter, Esc).
  F12          Ctrl+Esc (the hot key; terminals have no code for it)
  F11          put the next diskette of A:'s list into A: (--drive A=X,Y)
  Shift+F11    the same for B:

Headless key scripts (--keys) hold tokens separated by white space. Keys:
  Enter Esc Tab Backspace Space Up Down Left Right Home End PgUp PgDn
  Ins Del F1..F10 Shift+F1..Shift+F10 Ctrl+F1..Ctrl+F10 Alt+F1..Alt+F10
  Ctrl+Esc Ctrl+Break Shift+Tab Ctrl+Left Ctrl+Right Ctrl+Home Ctrl+End
  Ctrl+PgUp Ctrl+PgDn Ctrl+A..Ctrl+Z Ctrl+@ Ctrl+[ Ctrl+\ Ctrl+] Ctrl+^
  Ctrl+_ Alt+A..Alt+Z Alt+0..Alt+9, Alt+ with - = [ ] ; ' ` \ , . / * +,
  Alt+Enter Alt+Esc Alt+Tab Alt+Backspace Alt+Space

  "text"     types each character ("" inside types a quote)
  Early KEY  hands KEY to the program's next poll (Esc during a long job)
  Snap       appends the screen: 25 lines of 80 characters, an empty line
  SnapAttr   appends the attributes: 25 lines of 160 hex digits, empty line
  Swap:A     next diskette into A: (Swap:B for B:)
  # ...      comment to the end of the line
Keys are typed when the program waits for one; when none is left, the
screen is appended once more and Quenbrix exits 0. Exit 2: bad arguments
or a malformed script.

Pictures: a --screen-out FILE whose name ends in .svg or .html gets the
snapshots as pictures in the screen's colours (blinking, the cursor, the
monochrome look), one per Snap and the last screen; SnapAttr adds nothing.

Recording: --record FILE writes every key typed in the terminal to FILE as
a key script (F11 as Swap:A, a key taken during a long operation as Early
KEY). Replay it with --headless --keys FILE and the same options on copies
of the images as they were when the recording began.

Testing aid: --power-cut N stops the virtual PC right after its Nth sector
write reaches an image (INT 13h writes and formats, INT 26h, DOS's own
writes, --put), as a pulled plug would: the images keep exactly the writes
before the cut. Quenbrix then exits 3.)";

// Strips trailing whitespace first, then skips leading whitespace with an index, so "  bad
// value\n" becomes "bad value"; used to keep CLI11's multi-line messages to one error line.
std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(uint8_t(s.back()))) s.pop_back();
    size_t start = 0;
    while (start < s.size() && std::isspace(uint8_t(s[start]))) ++start;
    return s.substr(start);
}

// "A", "a" or "A:" as a drive letter.
char ParseLetter(const std::string& text, const std::string& option) {
    std::string t = text;
    // Drops the colon of a two-character "A:" so it validates the same as "A"; any other length,
    // or a non-letter such as "1", falls through to the error.
    if (t.size() == 2 && t[1] == ':') t.pop_back();
    // The cast to uint8_t keeps isalpha defined for bytes above 0x7F, which are negative in a
    // signed char.
    if (t.size() != 1 || !std::isalpha(uint8_t(t[0])))
        throw CLI::ValidationError(option, "\"" + text + "\" is not a drive letter");
    // Letters are uppercased, so every later comparison of drive letters, including the duplicate
    // check in AddDrive, treats "a" and "A:" alike.
    return char(std::toupper(uint8_t(t[0])));
}

uint16_t ParseDosVersion(const std::string& text) {
    // Each DOS version has a short spelling and a two-digit spelling, and both map to the same
    // pair; the error message lists only the short ones.
    static const struct {
        const char* name;
        uint8_t major, minor;
    } kVersions[] = {{"2.0", 2, 0},  {"2.1", 2, 10},  {"3.0", 3, 0},   {"3.1", 3, 10},
                     {"3.2", 3, 20}, {"3.3", 3, 30},  {"2.00", 2, 0},  {"2.10", 2, 10},
                     {"3.00", 3, 0}, {"3.10", 3, 10}, {"3.20", 3, 20}, {"3.30", 3, 30},
                     {"7.1", 7, 10}, {"7.10", 7, 10}};
    for (const auto& v : kVersions)
        if (text == v.name) return uint16_t(v.minor << 8 | v.major);
    throw CLI::ValidationError("--dos",
                               "\"" + text + "\" is not one of 2.0 2.1 3.0 3.1 3.2 3.3 7.1");
}

// Empty pieces are kept, including a trailing one: "1,,2" gives {"1","","2"}, "5," gives {"5",""},
// and "" gives {""}. Each caller decides what an empty piece means.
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

// A whole decimal number from 0 to `limit`; `what` names it in the error.
uint64_t ParseCount(const std::string& text, uint64_t limit, const char* option, const char* what) {
    uint64_t value = 0;
    // Twenty characters is the digit count of UINT64_MAX, so longer text is refused without being
    // scanned; the empty string is refused here as well.
    bool ok = !text.empty() && text.size() <= 20;
    for (char c : text) {
        // Rejects a non-digit, and rejects a digit that would push value*10+digit past limit. With
        // limit 255, value 25 and digit 6: (255-6)/10 is 24 and 25 exceeds it, so 256 fails. With
        // digit 5: 250/10 is 25, not exceeded, so 255 passes.
        if (!std::isdigit(uint8_t(c)) || value > (limit - uint64_t(c - '0')) / 10) {
            ok = false;
            break;
        }
        value = value * 10 + uint64_t(c - '0');
    }
    // Signs, spaces and leading junk all fail; leading zeros pass as long as the text stays within
    // twenty characters.
    if (!ok) throw CLI::ValidationError(option, "\"" + text + "\" is not " + what);
    return value;
}

}  // namespace

// True for "/R128K/F1" and "/BW". False for "/", for anything with other punctuation such as
// "/B-W", and for any path that exists on the host.
bool IsDosOption(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '/') return false;
    std::error_code ec;
    // The error_code overload keeps exists from throwing; on a host error it returns false, so the
    // argument is still tested as a DOS option.
    if (std::filesystem::exists(argument, ec)) return false;
    // Only letters, digits and further slashes, as in "/R128K/F1".
    for (char c : argument)
        if (!std::isalnum(uint8_t(c)) && c != '/') return false;
    return true;
}

namespace {

// What the option groups leave to be turned into the configuration after
// parsing (CLI11 stores into these; the configuration wants other types).
struct Choices {
    // These defaults are the ones the help text names. They stay in effect when an option is
    // absent because CLI11 writes to a field only when its option is given.
    std::string machineName = "at";
    std::string display = "colour";
    int disketteDrives = 2;
    std::string disketteType = "5.25";
    // --new-image fills this with exactly two values, FILE then SIZE, or leaves it empty.
    std::vector<std::string> newImage;
};

void AddMachineOptions(CLI::App& cli, machine::Config& config, Choices& choices) {
    cli.add_option("--machine", choices.machineName, "Machine model (default at)")
        ->check(CLI::IsMember({"pc", "xt", "at", "pcjr"}).description(""))
        ->type_name("pc|xt|at|pcjr");
    cli.add_option("--display", choices.display, "Display adapter (default colour)")
        ->check(CLI::IsMember({"colour", "color", "mono"}).description(""))
        ->type_name("colour|mono");
    // std::stoi throws on non-numbers and out-of-range text, and the catch turns that into the
    // same message. The used == v.size() test refuses trailing text such as "640K"; for example
    // 100 is refused because 100 % 16 is 4.
    cli.add_option("--memory", config.memoryKb, "Memory in KB, 64 to 640 in steps of 16 (640)")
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
    cli.add_option("--diskette-drives", choices.disketteDrives, "Diskette drives (default 2)")
        ->check(CLI::IsMember({1, 2}).description(""))
        ->type_name("1|2");
    cli.add_option("--diskette-type", choices.disketteType,
                   "Diskette drives: 5.25 (1.2M on the AT) or 3.5 (1.44M, AT only)")
        ->check(CLI::IsMember({"5.25", "3.5"}).description(""))
        ->type_name("5.25|3.5");
    cli.add_option_function<std::string>(
           "--dos",
           [&](const std::string& v) {
               // The flag lets later code tell a version the user asked for from the default,
               // which matters when a FAT32 volume would otherwise pick 7.1.
               config.dosVersion = ParseDosVersion(v);
               config.dosVersionGiven = true;
           },
           "DOS version: 2.0 2.1 3.0 3.1 3.2 3.3 7.1 (3.3; 7.1 when a FAT32 volume is attached)")
        ->type_name("VERSION");
    cli.add_option("--rom-text", config.romText,
                   "A maker's text in the system ROM, in place of ours")
        ->check([](const std::string& v) -> std::string {
            // Allows only printable ASCII from 0x20 to 0x7E. Bytes of 0x80 and above are negative
            // in a signed char, so they fail the first test and are refused too.
            const bool printable =
                std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
            return !v.empty() && v.size() <= 64 && printable
                       ? ""
                       : "\"" + v + "\" is not 1 to 64 ASCII characters";
        })
        ->type_name("TEXT");
}

// --drive L=PATH[,PATH...]
void AddDrive(const std::string& spec, machine::Config& config) {
    auto eq = spec.find('=');
    // Needs an '=' with at least one character after it, so "A" and "A=" are both refused here.
    if (eq == std::string::npos || eq + 1 >= spec.size())
        throw CLI::ValidationError("--drive", "\"" + spec + "\" is not L=PATH[,PATH...]");
    machine::DriveSpec d;
    d.letter = ParseLetter(spec.substr(0, eq), "--drive");
    // Empty pieces from Split are dropped: "A=x,,y" gives two paths. "A=," gives none and is
    // refused on the next line.
    for (const auto& p : Split(spec.substr(eq + 1), ','))
        if (!p.empty()) d.paths.push_back(p);
    if (d.paths.empty()) throw CLI::ValidationError("--drive", "\"" + spec + "\" names no image");
    // Compares against drives already added, so a second --drive for the same letter fails no
    // matter how the letter was spelled.
    for (const auto& other : config.drives)
        if (other.letter == d.letter)
            throw CLI::ValidationError("--drive",
                                       std::string("drive ") + d.letter + ": is given twice");
    config.drives.push_back(d);
}

// --bad-sector L:N[,N...]
void AddBadSectors(const std::string& spec, machine::Config& config) {
    auto colon = spec.find(':');
    if (colon == std::string::npos)
        throw CLI::ValidationError("--bad-sector", "\"" + spec + "\" is not L:N[,N...]");
    char letter = ParseLetter(spec.substr(0, colon), "--bad-sector");
    // An empty piece, as in "A:" or "A:7,", fails in ParseCount. Repeating --bad-sector for one
    // letter appends to its list without removing duplicates.
    for (const auto& n : Split(spec.substr(colon + 1), ','))
        config.badSectors[letter].push_back(
            uint32_t(ParseCount(n, 0xFFFFFFFFull, "--bad-sector", "a sector number")));
}

void AddDriveOptions(CLI::App& cli, machine::Config& config) {
    cli.add_option("IMAGE", config.images, "Disk images to attach")->type_name("");
    // trigger_on_parse runs the callback once for each occurrence as it is parsed, so repeated
    // --drive, --read-only, --empty and --bad-sector options build up instead of replacing one
    // another.
    cli.add_option_function<std::string>(
           "--drive", [&](const std::string& spec) { AddDrive(spec, config); },
           "Images of drive L (diskettes: swap with F11)")
        ->type_name("L=PATH[,PATH...]")
        ->trigger_on_parse();
    cli.add_option_function<std::string>(
           "--read-only",
           [&](const std::string& l) { config.readOnly.insert(ParseLetter(l, "--read-only")); },
           "Drive L is write-protected")
        ->type_name("L")
        ->trigger_on_parse();
    cli.add_option_function<std::string>(
           "--empty", [&](const std::string& l) { config.empty.insert(ParseLetter(l, "--empty")); },
           "Drive L exists but holds no diskette")
        ->type_name("L")
        ->trigger_on_parse();
    cli.add_option_function<std::string>(
           "--bad-sector", [&](const std::string& spec) { AddBadSectors(spec, config); },
           "Logical sector N of drive L is bad")
        ->type_name("L:N[,N...]")
        ->trigger_on_parse();
}

void AddPrinterOptions(CLI::App& cli, machine::Config& config) {
    cli.add_option("--printer", config.printerPath, "Printer file (quenbrix-printer.txt)")
        ->type_name("PATH");
    cli.add_flag("--printer-offline", config.printerOffline, "The printer is not ready");
}

void AddImageCommandOptions(CLI::App& cli, Options& o, Choices& choices) {
    // expected(2) together with allow_extra_args(false) makes CLI11 take exactly the next two
    // arguments, so ApplyChoices can read at(0) and at(1) without further checks.
    cli.add_option("--new-image", choices.newImage,
                   "New image: diskette 160K..1.44M, hard disk 1M..1024G (FAT12 to 16M, FAT32 "
                   "above 2G); a container by its name (.imd .td0 .cqm .vhd)")
        ->type_name("FILE SIZE")
        ->expected(2)
        ->allow_extra_args(false);
    cli.add_flag("--force", o.force, "Let --new-image replace a file");
    cli.add_option("--fat", o.newImageFat,
                   "--new-image: 32 for FAT32 from 33M (the default above 2G)")
        ->type_name("32");
    cli.add_option_function<std::vector<std::string>>(
           "--put",
           [&](const std::vector<std::string>& v) {
               // expected(2) guarantees two values, so at(0) and at(1) cannot throw here; the
               // order of both stays as typed.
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
               // A directory command has no second operand, so the second field is left empty.
               o.imageCommands.push_back({ImageCommand::Kind::MakeDirectory, v, ""});
           },
           "Make a directory on a drive")
        ->type_name("L:\\PATH")
        ->trigger_on_parse();
}

void AddTestingOptions(CLI::App& cli, machine::Config& config) {
    cli.add_option_function<std::string>(
           "--power-cut",
           [&](const std::string& v) {
               // Any count that fits in 64 bits is accepted; zero is refused on the next line
               // because the count starts at the first write.
               config.powerCutAfter =
                   ParseCount(v, UINT64_MAX, "--power-cut", "a number of writes");
               if (config.powerCutAfter == 0)
                   throw CLI::ValidationError("--power-cut", "counts from 1");
           },
           "Testing aid: stop after the Nth sector write (exit 3)")
        ->type_name("N");
}

void AddHeadlessOptions(CLI::App& cli, Options& o) {
    cli.add_flag("--headless", o.headless, "No terminal: keys from a script");
    // "-" reads standard input; App's ReadKeyScript also accepts pipes and process substitutions,
    // not only regular files.
    cli.add_option("--keys", o.keysPath, "Key script: any file or pipe, <(...), - standard input")
        ->type_name("FILE");
    cli.add_option("--screen-out", o.screenOut,
                   "Snapshots (- standard output; .svg, .html: pictures)")
        ->type_name("FILE");
    cli.add_option("--record", o.recordPath, "Write the keys typed in the terminal as a key script")
        ->type_name("FILE");
}

// Arguments that are the program's own DOS options go to its command tail
// as typed; the rest are for CLI11, last first as it takes them. The values
// of our own options are never taken for DOS options.
std::vector<std::string> SeparateDosOptions(const CLI::App& cli, int argc, const char* const* argv,
                                            std::string& commandTail) {
    std::vector<std::string> args;
    // Counts how many of the following arguments belong to the option just seen, so a value such
    // as "--keys /R128K" goes to CLI11 and never into the command tail.
    int pendingValues = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (pendingValues > 0) {
            --pendingValues;
            args.push_back(a);
            continue;
        }
        // Only the bare "--name" form is looked up. With "--name=value" no option matches, so no
        // following argument is reserved. Flags report zero expected items, and --new-image
        // reports two.
        if (a.rfind("--", 0) == 0)
            if (const CLI::Option* option = cli.get_option_no_throw(a))
                pendingValues = std::max(option->get_items_expected_max(), 0);
        if (IsDosOption(a)) {
            // Each DOS option adds a leading space, so "/R128K" then "/F1" give the tail " /R128K
            // /F1".
            commandTail += " " + a;
        } else {
            args.push_back(a);
        }
    }
    // CLI11's vector overload of parse takes arguments from the back, so the order is reversed to
    // make it read them first to last.
    std::reverse(args.begin(), args.end());
    return args;
}

void ApplyChoices(const Choices& choices, Options& o) {
    machine::Config& config = o.config;
    // IsMember has already limited the name to pc, xt, at or pcjr, so the final branch stands for
    // "at".
    config.model = choices.machineName == "pc"     ? machine::Model::Pc
                   : choices.machineName == "xt"   ? machine::Model::Xt
                   : choices.machineName == "pcjr" ? machine::Model::PcJr
                                                   : machine::Model::At;
    // Both "colour" and "color" fall to Colour, because only "mono" is tested for.
    config.display = choices.display == "mono" ? machine::Display::Mono : machine::Display::Colour;
    config.disketteDrives = uint8_t(choices.disketteDrives);
    // Only "3.5" changes the size; "5.25" leaves Config's own default in place.
    if (choices.disketteType == "3.5") config.disketteSize = machine::DisketteSize::ThreeInch;
    // Copied out only when --new-image was given; Run uses a non-empty newImageFile to choose
    // image commands over starting the machine.
    if (!choices.newImage.empty()) {
        o.newImageFile = choices.newImage.at(0);
        o.newImageSize = choices.newImage.at(1);
    }
}

// Options that each parse but do not go together; "" when all is well.
std::string CheckCombinations(const Options& o) {
    // The checks run in order and only the first failure is reported. Each one tests a value
    // against its default, so an option given with its default value goes unnoticed.
    if (o.force && o.newImageFile.empty()) return "--force goes with --new-image";
    if (o.newImageFat != 0 && o.newImageFile.empty()) return "--fat goes with --new-image";
    if (o.config.disketteSize == machine::DisketteSize::ThreeInch &&
        o.config.model != machine::Model::At)
        return "--diskette-type 3.5 needs --machine at";
    if (!o.imageCommands.empty() && !o.anyDrive())
        return "--put, --get and --mkdir need a drive (an IMAGE or --drive)";
    // screenOut defaults to "-", so any other value means --screen-out was given without
    // --headless.
    if (!o.headless && (!o.keysPath.empty() || o.screenOut != "-"))
        return "--keys and --screen-out go with --headless";
    if (o.headless && !o.recordPath.empty())
        return "--record records the keys typed in the terminal; not with --headless";
    if (!o.recordPath.empty() && (!o.imageCommands.empty() || !o.newImageFile.empty()))
        return "--record records the keys typed in the terminal; not with image commands";
    return "";
}

}  // namespace

ParseOutcome ParseCommandLine(int argc, const char* const* argv) {
    ParseOutcome outcome;
    Options& o = outcome.options;
    CLI::App cli{
        "Quenbrix - a full-screen disk and file utility for FAT12/FAT16 disk images,\n"
        "running in a small virtual PC of its own.",
        "quenbrix"};
    cli.footer(kFooter);
    cli.set_version_flag("--version", kVersion, "Show the version and exit");
    // A fixed width of 30 for the option column keeps long type names such as L=PATH[,PATH...]
    // from wrapping the descriptions.
    cli.get_formatter()->column_width(30);
    Choices choices;
    AddMachineOptions(cli, o.config, choices);
    AddDriveOptions(cli, o.config);
    AddPrinterOptions(cli, o.config);
    AddImageCommandOptions(cli, o, choices);
    AddHeadlessOptions(cli, o);
    AddTestingOptions(cli, o.config);

    // Every argument is kept as typed, DOS options included, so the heading written by --record
    // can rebuild a replay command line from them.
    for (int i = 1; i < argc; ++i) o.arguments.push_back(argv[i]);
    std::vector<std::string> args = SeparateDosOptions(cli, argc, argv, o.config.commandTail);
    try {
        cli.parse(args);
    } catch (const CLI::CallForHelp&) {
        outcome.output = cli.help();
        // CLI11 writes " x 2" after options that take two values; swapping it for four spaces of
        // the same length keeps the help columns aligned.
        for (size_t at; (at = outcome.output.find(" x 2")) != std::string::npos;)
            outcome.output.replace(at, 4, "    ");
        if (outcome.output.back() != '\n') outcome.output += '\n';
        return outcome;
    } catch (const CLI::CallForVersion&) {
        // argc above 2 means something besides --version was typed; that is refused with exit 2
        // instead of being ignored.
        if (argc > 2) {
            outcome.exitCode = 2;
            outcome.error = "quenbrix: --version takes no other arguments";
            return outcome;
        }
        outcome.output = std::string(kVersion) + "\n";
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.exitCode = 2;
        outcome.error = "quenbrix: " + Trim(e.what()) + " (see quenbrix --help)";
        return outcome;
    }
    // Runs only after a complete parse, because Choices may still hold its defaults until then.
    ApplyChoices(choices, o);
    if (std::string why = CheckCombinations(o); !why.empty()) {
        outcome.exitCode = 2;
        outcome.error = "quenbrix: " + why;
        return outcome;
    }
    // Only this path lets the caller go on to Run; every earlier return leaves run false.
    outcome.run = true;
    return outcome;
}

}  // namespace app

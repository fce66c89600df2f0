#pragma once
// Headless key scripts: the tokens that stand for keys, snapshots and
// diskette swaps, read from text.
//
//   Enter Esc Tab Backspace Space Up Down Left Right Home End PgUp PgDn Ins
//   Del F1..F10 Ctrl+F1..Ctrl+F10 Ctrl+Esc Ctrl+C Ctrl+Break
//   Shift+F1..Shift+F10 Alt+F1..Alt+F10 Shift+Tab Ctrl+Left Ctrl+Right
//   Ctrl+Home Ctrl+End Ctrl+PgUp Ctrl+PgDn
//   Ctrl+A..Ctrl+Z Ctrl+@ Ctrl+[ Ctrl+\ Ctrl+] Ctrl+^ Ctrl+_
//   Alt+A..Alt+Z Alt+0..Alt+9 Alt+ with - = [ ] ; ' ` \ , . / * +
//   Alt+Enter Alt+Esc Alt+Tab Alt+Backspace Alt+Space
//   "text"      types each character (a doubled "" types one quote);
//               UTF-8 glyphs of code page 437 type that character
//   Early KEY   hands the key to the program's next poll as well
//   Snap        appends the screen (25 lines of 80 glyphs, then a blank line)
//   SnapAttr    appends the attributes (25 lines of 160 hex digits, blank line)
//   Swap:A      puts the next diskette of A:'s list into A: (also Swap:B)
//   # ...       comment to the end of the line
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/FrontEnd.h"

namespace terminal {

struct ScriptAction {
    enum class Kind { Key, Snap, SnapAttr, Swap };
    Kind kind = Kind::Key;
    machine::KeyEvent key;  // Key: the key; Swap: key.swap holds the letter
    bool early = false;     // Key: may be taken by a poll
    int line = 0;
};

// A script that cannot be read; what() is one line naming the place.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The script may begin with a UTF-8 byte-order mark. Throws ScriptError.
std::vector<ScriptAction> ParseKeyScript(std::string_view text);

// A token as an error message quotes it: in double quotes, at most 40
// characters, control bytes and bytes that are not UTF-8 as \xNN.
std::string QuoteToken(std::string_view token);

// The key event a named key token stands for, or nothing.
std::optional<machine::KeyEvent> NamedKey(std::string_view token);

// The other way, for a recorder. The character a key event types when it is
// exactly what a quoted text gives for that character (printable ASCII and
// the glyphs from 7Fh up); nothing otherwise.
std::optional<uint8_t> TypedCharacter(const machine::KeyEvent& key);
// The token that gives exactly this key event (or diskette swap) back:
// a named key, Swap:A or Swap:B; nothing for an event no token gives.
std::optional<std::string> KeyToken(const machine::KeyEvent& key);

}  // namespace terminal

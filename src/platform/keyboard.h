// Single key presses without echo.
//
// On a terminal a key is read in raw mode; arrow and function keys (escape
// sequences beginning with Esc "[" or Esc "O") come back as 0, Esc as 27
// (Esc followed by anything else leaves that for the next key), a character
// of the locale's character set (UTF-8 as a rule) as its code page 437 code
// (0 when it has none). When the keys come from a terminal and the console
// output does not (a log), the question, the last line written, is shown on
// the terminal as well. When standard input is not a
// terminal its bytes are the keys and no key is ever "waiting", so answers
// given in advance are kept for the questions that follow. When standard
// input has ended, read_key answers KeyEnd and every caller takes its safe
// answer.
#pragma once

namespace platform {

constexpr int KeyEnd = -1;
constexpr int KeyEsc = 27;

struct KeyboardDevice {
  virtual ~KeyboardDevice() = default;
  virtual int read_key() = 0;      // waits; 0..255 or KeyEnd
  virtual bool key_waiting() = 0;  // never waits, consumes nothing
  // Keys from a pipe or a file (not a terminal) whose next byte, or end, is
  // there already: an answer given before the question now asked was shown
  // (`yes | vorlux ...` has an endless supply). Never waits, consumes nothing.
  virtual bool key_given_in_advance() { return false; }
  // Whether a person types the keys (a terminal), not a script that gave
  // them in advance.
  virtual bool keys_typed() { return false; }
};

// nullptr puts the host keyboard (standard input) back.
void install_keyboard(KeyboardDevice* device);

int read_key();
bool key_waiting();
bool key_given_in_advance();
bool keys_typed();

}  // namespace platform

// Console output in code page 437 with a tracked cursor column.
//
// Everything the program writes is code page 437 bytes. The device below
// converts them for the host (UTF-8 or the locale's character set) and
// decides how a column change is shown: on a terminal the cursor moves on
// its row; elsewhere a move to the right writes blanks and a move to the
// left is dropped, so that logs stay readable. Output that is not a
// terminal ends its lines with a line feed alone.
//
// On a screen of limited width the tracked column wraps as on the DOS
// console: the character written into the last column moves the cursor to
// column 0 of the next row, so the progress dots of a long file go on in
// rows that start where the caller puts them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Where console bytes go. Tests install a captured console in its place.
struct ConsoleDevice {
  virtual ~ConsoleDevice() = default;
  // Code page 437 bytes; never called with a column move inside.
  virtual void put(std::string_view cp437) = 0;
  // Moves the cursor from column `from` to column `to` on the current row.
  virtual void move_to_column(int from, int to) = 0;
  virtual void flush() {}
  // Columns of a row; 0 when rows never wrap (a file, a pipe).
  virtual int width() { return 0; }
  // The last column of a row was written: the cursor goes to column 0 of
  // the next row.
  virtual void wrap() {}
  // A person reads it as it comes (a terminal), so that waiting for a key
  // between pages makes sense.
  virtual bool is_screen() { return true; }
  // The errno of the first write that failed (a full disk, a closed
  // output), 0 while none has.
  virtual int output_error() { return 0; }
};

// nullptr puts the host console (standard output) back.
void install_console(ConsoleDevice* device);

// Every control character but carriage return, line feed and bell becomes
// "?" on its way out: a name cannot steer the terminal.
void write_text(std::string_view cp437);
void write_char(char c);
// Decimal, right-aligned in at least `min_width` places, never cut.
void write_number(int64_t value, int min_width = 0);
// Carriage return, line feed.
void write_line_end();

// Column of the cursor on its row, counted from 0. Carriage return and line
// feed bring it to 0, the bell leaves it, every other byte advances it, and
// the last column of a row of limited width wraps it to 0.
int cursor_column();
void set_cursor_column(int column);

// A name (typed, from the host or from an archive) as it may stand in a
// console line: control characters, line ends and bell too, become "?".
std::string printable(std::string_view cp437);

// Whether the console is a screen a person reads as it comes.
bool console_is_screen();

// The last line written that holds characters (the one being written, or
// else the last one finished): the question a key is read for.
std::string last_console_line();

void flush_console();
// The errno of the first console write that failed; 0 while none has.
int console_output_error();
// Standard output was closed when the run began: nothing reaches it.
void note_console_closed();
// Words that a signal ending the run writes after the log (code page 437;
// empty: none), such as what the run leaves unfinished.
void set_words_after_signal(std::string_view cp437);
// From the handler of a signal that ends the run: writes out the log that
// waits. False when the signal arrived while that log was changing: then
// the handler must return, and the signal comes again once it is done.
bool write_console_after_signal(int signal_number);

}  // namespace platform

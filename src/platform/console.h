// Console output in code page 437 with a tracked cursor column.
//
// Everything the program writes is code page 437 bytes. The device below
// converts them for the host (UTF-8 or the locale's character set) and
// decides how a column change is shown: on a terminal the cursor moves on
// its row; elsewhere a move to the right writes blanks and a move to the
// left is dropped, so that logs stay readable.
#pragma once

#include <cstdint>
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
};

// nullptr puts the host console (standard output) back.
void install_console(ConsoleDevice* device);

void write_text(std::string_view cp437);
void write_char(char c);
// Decimal, right-aligned in at least `min_width` places, never cut.
void write_number(int64_t value, int min_width = 0);
// Carriage return, line feed.
void write_line_end();

// Column of the cursor on its row, counted from 0. Carriage return and line
// feed bring it to 0, the bell leaves it, every other byte advances it.
int cursor_column();
void set_cursor_column(int column);

void flush_console();

}  // namespace platform

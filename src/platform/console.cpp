#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/host_terminal.h"

namespace platform {
namespace {

// The host console: standard output, converted from code page 437.
class HostConsole : public ConsoleDevice {
 public:
  void put(std::string_view cp437) override { emit(convert(cp437)); }

  void move_to_column(int from, int to) override {
    if (stdout_is_terminal()) {
      emit("\x1b[" + std::to_string(to + 1) + "G");
    } else if (to > from) {
      emit(std::string(static_cast<std::size_t>(to - from), ' '));
    }
  }

 private:
  std::string convert(std::string_view cp437) {
    std::string utf8 = cp437_to_utf8(cp437);
    return to_locale_charset(utf8);
  }

  static void emit(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(1, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nowhere to write to; the run goes on
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
};

HostConsole host_console;
ConsoleDevice* device = &host_console;
int column = 0;

void track(std::string_view cp437) {
  for (char c : cp437) {
    if (c == '\r' || c == '\n') {
      column = 0;
    } else if (c != '\a') {
      ++column;
    }
  }
}

}  // namespace

void install_console(ConsoleDevice* console) {
  device = console ? console : &host_console;
  column = 0;
}

void write_text(std::string_view cp437) {
  device->put(cp437);
  track(cp437);
}

void write_char(char c) { write_text(std::string_view(&c, 1)); }

void write_number(int64_t value, int min_width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < min_width) {
    digits.insert(0, static_cast<std::size_t>(min_width) - digits.size(), ' ');
  }
  write_text(digits);
}

void write_line_end() { write_text("\r\n"); }

int cursor_column() { return column; }

void set_cursor_column(int target) {
  if (target == column) return;
  device->move_to_column(column, target);
  column = target;
}

void flush_console() { device->flush(); }

}  // namespace platform

#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/host_terminal.h"
#include "platform/locale_text.h"

namespace platform {
namespace {

volatile sig_atomic_t size_changed = 1;

void on_window_change(int) { size_changed = 1; }

// TERM=dumb (an editor's shell window, for one) shows a cursor move as
// the characters of its sequence: there a move goes as in a log.
bool terminal_is_dumb() {
  static const bool dumb = [] {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
  }();
  return dumb;
}

// A signal that ends the run writes out the log that waits (a file, a
// pipe), so that the log names every file finished before it. While the
// waiting bytes change, the signal waits for the change to be done.
volatile sig_atomic_t log_changing = 0;
volatile sig_atomic_t deferred_signal = 0;

struct LogChange {
  LogChange() { log_changing = 1; }
  ~LogChange() {
    log_changing = 0;
    if (int waiting = deferred_signal; waiting != 0) {
      deferred_signal = 0;
      raise(waiting);
    }
  }
  LogChange(const LogChange&) = delete;
  LogChange& operator=(const LogChange&) = delete;
};

// The host console: standard output, converted from code page 437.
class HostConsole : public ConsoleDevice {
 public:
  void put(std::string_view cp437) override {
    std::string converted;
    std::string_view bytes = cp437;
    if (!is_ascii(cp437)) {
      converted = convert(cp437);
      bytes = converted;
    }
    if (stdout_is_terminal()) {
      emit(bytes);
      return;
    }
    // A file or a pipe gets Linux line ends: a carriage return right in
    // front of a line feed is left out.
    {
      LogChange change;
      std::string_view rest = bytes;
      while (!rest.empty()) {
        if (pending_return_ && rest[0] != '\n') buffered_ += '\r';
        pending_return_ = false;
        std::size_t cr = rest.find('\r');
        buffered_.append(rest.substr(0, cr));
        if (cr == std::string_view::npos) break;
        pending_return_ = true;  // held back until the next byte is known
        rest.remove_prefix(cr + 1);
      }
    }
    emit_when_full();
  }

  void move_to_column(int from, int to) override {
    bool terminal = stdout_is_terminal();
    if (terminal && !terminal_is_dumb()) {
      emit("\x1b[" + std::to_string(to + 1) + "G");
      return;
    }
    // Elsewhere a move to the right is blanks, one to the left nothing.
    if (to <= from) return;
    std::size_t blanks = static_cast<std::size_t>(to - from);
    if (terminal) {
      emit(std::string(blanks, ' '));
      return;
    }
    {
      LogChange change;
      buffered_.append(blanks, ' ');
    }
    emit_when_full();
  }

  // Before every key is read and at the end of the run.
  void flush() override {
    {
      LogChange change;
      if (pending_return_) buffered_ += '\r';
      pending_return_ = false;
    }
    send_waiting();
  }

  int width() override {
    if (!stdout_is_terminal()) return 0;
    if (size_changed) {
      if (!watching_size_) {
        watching_size_ = true;
        struct sigaction action {};
        action.sa_handler = on_window_change;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGWINCH, &action, nullptr);
      }
      size_changed = 0;
      winsize size{};
      width_ = ioctl(1, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    }
    return width_;
  }

  // The terminal keeps its cursor in the last column until the next
  // character; a column move then would stay on the full row. Going to the
  // next row now puts the cursor where the DOS console has it.
  void wrap() override { emit("\r\n"); }

  bool is_screen() override { return stdout_is_terminal(); }

  int output_error() override { return lost_; }
  // Standard output was closed when the run began.
  void note_closed() { lost_ = EBADF; }

  // From a signal handler: the log that waits, as it stands. Only
  // async-signal-safe calls.
  void write_waiting_after_signal() {
    if (lost_ != 0) return;
    write_after_signal(buffered_);
    // A line feed follows: in a log the carriage return before it goes.
    if (pending_return_ && !after_signal_.starts_with('\n')) write_after_signal("\r");
    write_after_signal(after_signal_);
  }

  static void write_after_signal(std::string_view rest) {
    while (!rest.empty()) {
      ssize_t n = ::write(1, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Converted now: a signal handler cannot convert.
  void set_after_signal(std::string_view cp437) {
    std::string bytes = is_ascii(cp437) ? std::string(cp437) : convert(cp437);
    if (!stdout_is_terminal()) {
      // Linux line ends, as put() writes them.
      std::string log;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') log += bytes[i];
      }
      bytes.swap(log);
    }
    LogChange change;
    after_signal_.swap(bytes);
  }

 private:
  std::string convert(std::string_view cp437) {
    std::string utf8 = cp437_to_utf8(cp437);
    return to_locale_charset(utf8);
  }

  // Once a write has failed, nothing more is written: the log ends where
  // the loss began, rather than going on after a gap. The run goes on, and
  // its end names the loss.
  void emit(std::string_view bytes) {
    while (!bytes.empty() && lost_ == 0) {
      ssize_t n = ::write(1, bytes.data(), bytes.size());
      if (n < 0 && (errno == EINTR || wait_until_ready(1, POLLOUT))) continue;
      if (n <= 0) {
        lost_ = n < 0 ? errno : EIO;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // A file or a pipe is written in blocks, as a log needs no line at once.
  void emit_when_full() {
    if (buffered_.size() >= OutputBlock) send_waiting();
  }

  // The bytes in transit are set apart first: a signal meanwhile writes
  // only what came after them.
  void send_waiting() {
    {
      LogChange change;
      sending_.swap(buffered_);
    }
    emit(sending_);
    sending_.clear();
  }

  static constexpr std::size_t OutputBlock = 8192;
  std::string buffered_;
  std::string sending_;  // a block on its way out (send_waiting)
  std::string after_signal_;  // written by a signal after the log (set_after_signal)
  bool pending_return_ = false;
  bool watching_size_ = false;
  int width_ = 0;
  int lost_ = 0;  // errno of the first write to standard output that failed
};

// A question is short; a log's single line of dots need not be kept whole.
constexpr std::size_t LineKept = 200;

HostConsole host_console;
ConsoleDevice* device = &host_console;
int column = 0;
std::string current_line;
std::string last_line;

void end_line() {
  if (!current_line.empty()) last_line = current_line;
  current_line.clear();
}

void keep(std::string_view text) {
  current_line.append(text);
  if (current_line.size() > LineKept) current_line.erase(0, current_line.size() - LineKept);
}

bool is_line_control(char c) { return c == '\r' || c == '\n' || c == '\a'; }

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The program's own lines hold no other controls; a name in them (a file
// specification as typed, a path) must not bring Esc or Tab to the terminal.
bool is_foreign_control(char c) { return is_control(c) && !is_line_control(c); }

}  // namespace

void install_console(ConsoleDevice* console) {
  device = console ? console : &host_console;
  column = 0;
  current_line.clear();
  last_line.clear();
}

void write_text(std::string_view text) {
  std::string cleaned;
  std::string_view cp437 = text;
  if (std::any_of(text.begin(), text.end(), is_foreign_control)) {
    cleaned.assign(text);
    std::replace_if(cleaned.begin(), cleaned.end(), is_foreign_control, '?');
    cp437 = cleaned;
  }
  int width = device->width();
  if (width > 0 && column >= width) column %= width;  // the screen got narrower
  std::size_t start = 0;  // the first byte not yet put
  std::size_t i = 0;
  while (i < cp437.size()) {
    char c = cp437[i];
    if (c == '\r' || c == '\n') {
      column = 0;
      end_line();
      ++i;
      continue;
    }
    if (c == '\a') {
      keep(cp437.substr(i, 1));
      ++i;
      continue;
    }
    // Printing characters, up to the next control or the end of the row.
    std::size_t room = width > 0 ? static_cast<std::size_t>(width - column) : cp437.size();
    std::size_t end = i + 1;
    while (end < cp437.size() && end - i < room && !is_line_control(cp437[end])) ++end;
    keep(cp437.substr(i, end - i));
    column += static_cast<int>(end - i);
    i = end;
    if (column == width) {
      device->put(cp437.substr(start, i - start));
      start = i;
      device->wrap();
      column = 0;
    }
  }
  if (start < cp437.size()) device->put(cp437.substr(start));
}

std::string printable(std::string_view cp437) {
  std::string out(cp437);
  std::replace_if(out.begin(), out.end(), is_control, '?');
  return out;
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
  if (target > column) current_line.append(static_cast<std::size_t>(target - column), ' ');
  column = target;
}

bool console_is_screen() { return device->is_screen(); }

std::string last_console_line() { return current_line.empty() ? last_line : current_line; }

void flush_console() { device->flush(); }

int console_output_error() { return device->output_error(); }

void note_console_closed() { host_console.note_closed(); }

void set_words_after_signal(std::string_view cp437) {
  if (device == &host_console) host_console.set_after_signal(cp437);
}

bool write_console_after_signal(int signal_number) {
  if (log_changing) {
    deferred_signal = signal_number;
    return false;
  }
  host_console.write_waiting_after_signal();
  return true;
}

}  // namespace platform

#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/host_terminal.h"
#include "platform/locale_text.h"

namespace platform {
namespace {

// How long the rest of an escape sequence or of a UTF-8 character may take
// to arrive before a lone Esc is taken for the Esc key.
constexpr int SequenceWaitMs = 40;

bool input_ended = false;
// A byte read after Esc that began no key sequence: it is the next key.
int pushed_back = -1;

// One byte of standard input; -1 at its end. With a wait in milliseconds,
// also -2 when nothing arrives in time.
int next_byte(int wait_ms = -1) {
  if (pushed_back >= 0) {
    int byte = pushed_back;
    pushed_back = -1;
    return byte;
  }
  if (input_ended) return -1;
  if (wait_ms >= 0) {
    pollfd fd{0, POLLIN, 0};
    if (poll(&fd, 1, wait_ms) <= 0) return -2;
  }
  unsigned char byte = 0;
  for (;;) {
    ssize_t n = ::read(0, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || wait_until_ready(0, POLLIN))) continue;
    input_ended = true;
    return -1;
  }
}

// The rest of an escape sequence is consumed: a CSI sequence up to its final
// byte, an SS3 sequence with its one letter.
void skip_escape_sequence(int introducer) {
  if (introducer == '[') {
    for (;;) {
      int b = next_byte(SequenceWaitMs);
      if (b < 0 || (b >= 0x40 && b <= 0x7E)) return;
    }
  }
  next_byte(SequenceWaitMs);
}

// A character in the locale's character set (other than UTF-8) that begins
// with `lead`: its code page 437 code, or 0 when it has none.
int locale_key(int lead) {
  std::string bytes(1, static_cast<char>(lead));
  for (;;) {
    bool complete = true;
    std::string utf8 = from_locale_charset(bytes, &complete);
    if (complete) {
      bool exact = false;
      std::string cp437 = utf8_to_cp437(utf8, &exact);
      return exact && cp437.size() == 1 ? static_cast<unsigned char>(cp437[0]) : 0;
    }
    int c = bytes.size() < 4 ? next_byte(SequenceWaitMs) : -1;
    if (c < 0) return 0;
    bytes += static_cast<char>(c);
  }
}

// A key from a terminal in key mode.
int read_terminal_key() {
  int b = next_byte();
  if (b < 0) return KeyEnd;
  if (b == KeyEsc) {
    // Only "[" and "O" begin the sequence of an arrow or function key. Esc
    // followed by anything else, even at once (typed quickly, or bunched
    // over a slow link), is Esc, and what followed is the next key.
    int following = next_byte(SequenceWaitMs);
    if (following < 0) return KeyEsc;
    if (following != '[' && following != 'O') {
      pushed_back = following;
      return KeyEsc;
    }
    skip_escape_sequence(following);
    return 0;  // a key without a character code
  }
  if (b < 0x80) return b;
  if (!locale_is_utf8()) return locale_key(b);
  // A UTF-8 character: its code page 437 code, or 0 when it has none.
  int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
  std::string utf8(1, static_cast<char>(b));
  for (int i = 0; i < extra; ++i) {
    int c = next_byte(SequenceWaitMs);
    if (c < 0) return 0;
    utf8 += static_cast<char>(c);
  }
  bool exact = false;
  std::string cp437 = utf8_to_cp437(utf8, &exact);
  return exact && cp437.size() == 1 ? static_cast<unsigned char>(cp437[0]) : 0;
}

// Writes to the controlling terminal. A run in a session of its own (`su -c`,
// `setsid`) has none, but its keys still come from a terminal: then to that
// one, through standard input when it is open for writing (a terminal of
// another user would not open for this one); else nothing.
void write_to_terminal(std::string_view cp437) {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  int target = fd;
  if (fd < 0) {
    int mode = fcntl(0, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) return;
    target = 0;
  }
  std::string bytes = to_locale_charset(cp437_to_utf8(cp437));
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(target, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd >= 0) close(fd);
}

bool key_already_there() {
  if (pushed_back >= 0) return true;
  pollfd fd{0, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

class HostKeyboard : public KeyboardDevice {
 public:
  int read_key() override {
    flush_console();
    if (!stdin_is_terminal()) {
      int b = next_byte();
      return b < 0 ? KeyEnd : b;
    }
    if (pushed_back < 0 && !input_ended) wait_for_foreground();
    // Output into a pipe: the terminal is the pager's again after the key.
    bool only_for_this_key = stdout_is_pipe();
    enter_key_mode();
    // Output to a file or a pipe while the keys come from the terminal: the
    // question goes to the log, and is shown on the terminal too, where the
    // person who is to answer it looks. A key typed ahead needs no question.
    bool shown = !stdout_is_terminal() && !key_already_there();
    if (shown) write_to_terminal("\r" + last_console_line());
    int key = read_terminal_key();
    if (shown) write_to_terminal("\r\n");
    if (only_for_this_key) restore_terminal();
    return key;
  }

  // Only a terminal has keys waiting; piped answers wait for their question.
  // With the output in a pipe, the keys typed meanwhile are the pager's.
  bool key_waiting() override {
    if (pushed_back >= 0) return true;  // the key after an Esc
    if (input_ended || stdout_is_pipe() || !enter_key_mode()) return false;
    return key_already_there();
  }

  bool key_given_in_advance() override {
    if (stdin_is_terminal()) return false;
    if (input_ended) return true;
    // Readable, or its writer gone: the end is there too.
    pollfd fd{0, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  bool keys_typed() override { return stdin_is_terminal(); }
};

HostKeyboard host_keyboard;
KeyboardDevice* device = &host_keyboard;

}  // namespace

void install_keyboard(KeyboardDevice* keyboard) { device = keyboard ? keyboard : &host_keyboard; }

int read_key() { return device->read_key(); }

bool key_waiting() { return device->key_waiting(); }

bool key_given_in_advance() { return device->key_given_in_advance(); }
bool keys_typed() { return device->keys_typed(); }

}  // namespace platform

#include "platform/host_terminal.h"

#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace platform {
namespace {

int cached_stdout_tty = -1;
int cached_stdin_tty = -1;

termios saved_mode;
volatile sig_atomic_t key_mode_active = 0;
bool handlers_installed = false;

bool is_utf8_or_ascii(const char* codeset) {
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0 ||
         std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0;
}

void apply_key_mode() {
  termios raw = saved_mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_lflag |= ISIG;  // Ctrl-C still interrupts
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
}

void on_stop(int) {
  if (key_mode_active) tcsetattr(0, TCSANOW, &saved_mode);
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
}

void on_continue(int) {
  signal(SIGTSTP, on_stop);
  if (key_mode_active) apply_key_mode();
}

void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  // Every signal that ends the run restores the terminal (process.cpp).
  catch_ending_signals();
  signal(SIGTSTP, on_stop);
  signal(SIGCONT, on_continue);
  std::atexit(restore_terminal);
}

}  // namespace

bool stdout_is_terminal() {
  if (cached_stdout_tty < 0) cached_stdout_tty = isatty(1) ? 1 : 0;
  return cached_stdout_tty == 1;
}

bool stdin_is_terminal() {
  if (cached_stdin_tty < 0) cached_stdin_tty = isatty(0) ? 1 : 0;
  return cached_stdin_tty == 1;
}

std::string to_locale_charset(std::string_view utf8) {
  static const char* codeset = nl_langinfo(CODESET);
  if (is_utf8_or_ascii(codeset)) return std::string(utf8);
  static iconv_t converter = iconv_open((std::string(codeset) + "//TRANSLIT").c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      if (errno != EILSEQ && errno != EINVAL) break;
      // A character the locale cannot show: a question mark in its place.
      *out_ptr++ = '?';
      --out_left;
      do {
        ++in_ptr;
        --in_left;
      } while (in_left > 0 && (static_cast<unsigned char>(*in_ptr) & 0xC0) == 0x80);
    }
  }
  out.resize(out.size() - out_left);
  return out;
}

bool enter_key_mode() {
  if (key_mode_active) return true;
  if (!stdin_is_terminal()) return false;
  // A job in the background would be stopped for changing the terminal.
  if (tcgetpgrp(0) != getpgrp()) return false;
  if (tcgetattr(0, &saved_mode) != 0) return false;
  install_handlers();
  key_mode_active = 1;
  apply_key_mode();
  return true;
}

void restore_terminal() {
  if (!key_mode_active) return;
  tcsetattr(0, TCSANOW, &saved_mode);
  key_mode_active = 0;
}

}  // namespace platform

#include "platform/host_terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process.h"

namespace platform {
namespace {

int cached_stdout_tty = -1;
int cached_stdin_tty = -1;

termios saved_mode;
volatile sig_atomic_t key_mode_active = 0;
bool handlers_installed = false;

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

bool wait_until_ready(int handle, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready{handle, events, 0};
  for (;;) {
    int n = poll(&ready, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool stdout_is_terminal() {
  if (cached_stdout_tty < 0) cached_stdout_tty = isatty(1) ? 1 : 0;
  return cached_stdout_tty == 1;
}

bool stdin_is_terminal() {
  if (cached_stdin_tty < 0) cached_stdin_tty = isatty(0) ? 1 : 0;
  return cached_stdin_tty == 1;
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

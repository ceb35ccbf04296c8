#include "platform/host_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process.h"

namespace platform {
namespace {

int cached_stdout_tty = -1;
int cached_stdin_tty = -1;
int cached_stdout_pipe = -1;

termios saved_mode;
// saved_mode holds the mode to give back at the end.
volatile sig_atomic_t key_mode_active = 0;
// The terminal is in key mode now (not while the job is in the background).
volatile sig_atomic_t key_mode_applied = 0;
// Counts SIGCONT: tells a stop that happened from one that was discarded.
volatile sig_atomic_t continued = 0;
bool handlers_installed = false;

// The terminal's foreground job is this one, or the terminal is not this
// session's controlling one (a run started by `su -c` or `setsid` beside
// it): no job control stands between the run and its keys then, and
// without key mode a key would wait for Enter, which would answer the next
// question unseen.
bool in_foreground() {
  int saved_errno = errno;  // also called from the SIGCONT handler
  pid_t group = tcgetpgrp(0);
  bool foreground = group == getpgrp() || (group < 0 && errno == ENOTTY);
  errno = saved_errno;
  return foreground;
}

// A job in the background whose terminal has job control.
bool in_background() {
  pid_t group = tcgetpgrp(0);
  return group >= 0 && group != getpgrp();
}

// Only in the foreground: a job in the background that changes the
// terminal is stopped for it (SIGTTOU), also one continued there by `bg`
// that is merely working.
void apply_key_mode() {
  if (!in_foreground()) return;
  termios raw = saved_mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_lflag |= ISIG;  // Ctrl-C still interrupts
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) == 0) key_mode_applied = 1;
}

void on_stop(int) {
  if (key_mode_applied) tcsetattr(0, TCSANOW, &saved_mode);
  key_mode_applied = 0;
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
}

void on_continue(int) {
  continued = continued + 1;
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

bool stdout_is_pipe() {
  if (cached_stdout_pipe < 0) {
    struct stat status {};
    cached_stdout_pipe = fstat(1, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) ? 1 : 0;
  }
  return cached_stdout_pipe == 1;
}

bool stdin_is_terminal() {
  if (cached_stdin_tty < 0) cached_stdin_tty = isatty(0) ? 1 : 0;
  return cached_stdin_tty == 1;
}

bool enter_key_mode() {
  if (key_mode_active) {
    if (!key_mode_applied) apply_key_mode();
    return key_mode_applied;
  }
  if (!stdin_is_terminal()) return false;
  // A job in the background would be stopped for changing the terminal.
  if (!in_foreground()) return false;
  if (tcgetattr(0, &saved_mode) != 0) return false;
  install_handlers();
  key_mode_active = 1;
  apply_key_mode();
  return key_mode_applied;
}

void wait_for_foreground() {
  if (!stdin_is_terminal() || !in_background()) return;
  install_handlers();
  // Stopped as reading the terminal would stop the job, but before the
  // read, so that keys are read one by one once it is in the foreground.
  // Where the stop is discarded (an orphaned job) or SIGTTIN ignored, the
  // read goes on as it would have.
  do {
    sig_atomic_t before = continued;
    raise(SIGTTIN);
    if (continued == before) return;
  } while (in_background());
}

void restore_terminal() {
  if (!key_mode_active) return;
  if (key_mode_applied) tcsetattr(0, TCSANOW, &saved_mode);
  key_mode_applied = 0;
  key_mode_active = 0;
}

}  // namespace platform

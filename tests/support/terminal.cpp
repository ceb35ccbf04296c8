/*
 * Runs a program on a pseudo-terminal made by forkpty and reads back what it shows. pump moves
 * whatever the master side offers into output_, dropping carriage returns. await and await_any
 * search output_ from the cursor seen_ and move it past each match, so successive awaits consume
 * the screen in order. type waits until the program has turned echo off. wait_for_end drains and
 * reaps the child, and the destructor kills a child that is still running.
 */
#include "support/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>

namespace support {

Terminal::Terminal(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& directory)
    : Terminal(program, arguments, TerminalSetup{directory, "", {}, 80, 25}) {}

Terminal::Terminal(const std::string& program, const std::vector<std::string>& arguments,
                   const TerminalSetup& setup) {
  winsize size{};
  size.ws_col = setup.columns;
  size.ws_row = setup.rows;
  // forkpty gives the child the new terminal as its standard handles and sets its window size in
  // the same step.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(126);
    if (!setup.output_file.empty()) {
      int log = open(setup.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Status 125 marks a log file that could not be opened or put in place of standard output.
      if (log < 0 || dup2(log, 1) < 0) _exit(125);
      close(log);
    }
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    for (const std::string& variable : setup.environment) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

// pid_ is -1 after wait_for_end, so a child already reaped is not killed again.
Terminal::~Terminal() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool Terminal::await(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (output_.find(text, seen_) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!pump(100)) return false;
  }
  // seen_ moves to just past the match, so the next await cannot find the same text again.
  seen_ = output_.find(text, seen_) + text.size();
  return true;
}

int Terminal::await_any(const std::vector<std::string>& texts) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::size_t best = std::string::npos;
    int found = -1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::size_t at = output_.find(texts[i], seen_);
      // The strict comparison picks the earliest position; when two texts start at the same place,
      // the lower index wins.
      if (at < best) {
        best = at;
        found = static_cast<int>(i);
      }
    }
    if (found >= 0) {
      seen_ = best + texts[static_cast<std::size_t>(found)].size();
      return found;
    }
    if (std::chrono::steady_clock::now() > deadline || !pump(100)) return -1;
  }
}

void Terminal::type(const std::string& keys) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The master side reports the line discipline the program set. While waiting, output is still
  // drained so the program cannot stall on a full terminal buffer; after 10 seconds the keys are
  // typed anyway.
  for (termios t{}; tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO);) {
    if (std::chrono::steady_clock::now() > deadline) break;
    pump(10);
  }
  ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

int Terminal::wait_for_end() {
  // A program that waits for a key nobody types is ended: it hung.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // After the deadline the kill is repeated on every round until the child's side closes and pump
  // returns false.
  while (pump(100)) {
    if (std::chrono::steady_clock::now() > deadline) kill(pid_, SIGKILL);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Terminal::send_signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

void Terminal::resize(unsigned short columns, unsigned short rows) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  ioctl(master_, TIOCSWINSZ, &size);
}

termios Terminal::mode() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

bool Terminal::pump(int milliseconds) {
  pollfd fd{master_, POLLIN, 0};
  // A timeout or a poll error counts as "still open", so callers keep looping until their own
  // deadline.
  if (poll(&fd, 1, milliseconds) <= 0) return true;
  char buffer[4096];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  // End of file or a read error on the master means the child's side of the terminal has gone.
  if (n <= 0) return false;
  // The terminal turns every line feed into carriage return and line feed.
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] != '\r') output_ += buffer[i];
  }
  return true;
}

}  // namespace support

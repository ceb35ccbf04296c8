// A program run in a real pseudo-terminal: keys typed as a person would,
// the screen read back.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace support {

// How the program is started beside the pseudo-terminal.
struct TerminalSetup {
  std::string directory;                 // working directory; empty: the test's own
  std::string output_file;               // standard output goes here instead (a log)
  std::vector<std::string> environment;  // NAME=VALUE, added after LANG=C.UTF-8
  unsigned short columns = 80;           // the terminal's size
  unsigned short rows = 25;
};

class Terminal {
 public:
  Terminal(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& directory = "");
  Terminal(const std::string& program, const std::vector<std::string>& arguments, const TerminalSetup& setup);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Reads until `text` has appeared after what was awaited before (carriage
  // returns left out). False when the program ended first.
  bool await(const std::string& text);
  // The index of the first of `texts` to appear next; -1 when the program
  // ended first.
  int await_any(const std::vector<std::string>& texts);

  // Types once the program reads keys without echo: a key typed before
  // would be echoed by the terminal itself.
  void type(const std::string& keys);

  // Reads to the end; the exit status, or 128 + the signal that ended it
  // (a program still waiting after a minute is killed: it hung).
  int wait_for_end();

  // Sends the program a signal, as kill(1) would.
  void send_signal(int number);

  // Changes the terminal's size; the program gets SIGWINCH.
  void resize(unsigned short columns, unsigned short rows);

  // The terminal's line discipline as the program set or left it.
  termios mode() const;
  // Everything shown so far, without carriage returns.
  const std::string& output() const { return output_; }
  // What came after the last awaited text.
  std::string rest() const { return output_.substr(seen_); }

 private:
  // False once the program's side is closed.
  bool pump(int milliseconds);

  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
};

}  // namespace support

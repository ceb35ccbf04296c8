// Stand-ins for the console, the keyboard and the process end, so that the
// dialogue can be driven and read back inside a test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace support {

// Thrown by the test exit hook in place of ending the process.
struct RunEnded {
  int status;
};

// Records console output. `text` keeps every byte in order, with a column
// move written as "{->N}"; `screen` renders the output the way a terminal
// shows it (carriage return to column 0, line feed to a new row, a column
// move overwriting in place).
class CapturedConsole : public platform::ConsoleDevice {
 public:
  void put(std::string_view cp437) override;
  void move_to_column(int from, int to) override;
  // A screen of `columns` columns (0: rows never wrap); a wrap is written
  // as "{wrap}".
  void set_width(int columns) { width_ = columns; }
  int width() override { return width_; }
  void wrap() override;

  const std::string& text() const { return text_; }
  // Rows of the rendered screen, joined by "\n", without trailing blanks.
  std::string screen() const;
  void clear();

 private:
  std::string text_;
  std::vector<std::string> rows_{std::string()};
  std::size_t column_ = 0;
  int width_ = 0;
};

// Answers read_key from a script; KeyEnd once the script is used up.
// key_waiting answers yes on the polls at which a key was scheduled.
class ScriptedKeyboard : public platform::KeyboardDevice {
 public:
  void type(std::string_view keys);
  void type_key(int key) { keys_.push_back(key); }
  // From the poll with this number on (counted from 1), `key` is waiting.
  void press_at_poll(int poll, int key) { scheduled_.emplace_back(poll, key); }

  int read_key() override;
  bool key_waiting() override;

  int polls() const { return polls_; }
  std::size_t keys_left() const { return keys_.size(); }
  int reads() const { return reads_; }

 private:
  std::deque<int> keys_;
  std::deque<std::pair<int, int>> scheduled_;
  int polls_ = 0;
  int reads_ = 0;
};

// Installs a captured console, a scripted keyboard and an exit hook that
// throws RunEnded; puts the run options, last_error and the pending I/O
// result back to their start values before and after every test.
class DialogueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CapturedConsole console;
  ScriptedKeyboard keyboard;
};

// Runs `body` and returns the exit status it ended the run with, or -1 when
// it returned normally.
template <typename Body>
int run_status(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return -1;
}

}  // namespace support

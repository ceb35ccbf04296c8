/*
 * Test doubles: CapturedConsole keeps a raw byte log in text_ and a rendered grid in rows_ and
 * column_, which put, move_to_column and wrap update together. ScriptedKeyboard answers reads from
 * scheduled and typed keys. DialogueTest plugs both, plus an exit hook that throws, into the
 * platform layer and resets run state around each test.
 */
#include "support/doubles.h"

#include "app/options.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/process.h"

namespace support {

// Each byte lands in rows_.back() at column_, padding with spaces when the column lies past the
// row's end; for example, "ab\rX" leaves the row "Xb".
void CapturedConsole::put(std::string_view cp437) {
  text_ += cp437;
  for (char c : cp437) {
    if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      rows_.emplace_back();
      column_ = 0;
    } else if (c == '\a') {
      // the bell takes no room
    } else {
      std::string& row = rows_.back();
      if (row.size() <= column_) row.resize(column_ + 1, ' ');
      row[column_++] = c;
    }
  }
}

void CapturedConsole::move_to_column(int /*from*/, int to) {
  text_ += "{->" + std::to_string(to) + "}";
  column_ = static_cast<std::size_t>(to);
}

void CapturedConsole::wrap() {
  text_ += "{wrap}";
  rows_.emplace_back();
  column_ = 0;
}

std::string CapturedConsole::screen() const {
  std::string out;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    std::string row = rows_[i];
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (i) out += '\n';
    out += row;
  }
  return out;
}

void CapturedConsole::clear() {
  text_.clear();
  // rows_ must keep at least one row, because put writes into rows_.back().
  rows_.assign(1, std::string());
  column_ = 0;
}

void ScriptedKeyboard::type(std::string_view keys) {
  for (char c : keys) keys_.push_back(static_cast<unsigned char>(c));
}

int ScriptedKeyboard::read_key() {
  ++reads_;
  // A scheduled key wins over typed keys once key_waiting has been called at least as often as its
  // poll number; only the front entry is checked.
  if (!scheduled_.empty() && scheduled_.front().first <= polls_) {
    int key = scheduled_.front().second;
    scheduled_.pop_front();
    return key;
  }
  if (keys_.empty()) return platform::KeyEnd;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

bool ScriptedKeyboard::key_waiting() {
  ++polls_;
  return !scheduled_.empty() && scheduled_.front().first <= polls_;
}

namespace {
void throw_run_ended(int status) { throw RunEnded{status}; }

void reset_run_state() {
  app::reset_options();
  platform::last_error = 0;
  platform::take_io_result();
}
}  // namespace

void DialogueTest::SetUp() {
  reset_run_state();
  platform::install_console(&console);
  platform::install_keyboard(&keyboard);
  platform::install_exit_hook(&throw_run_ended);
}

void DialogueTest::TearDown() {
  platform::install_console(nullptr);
  platform::install_keyboard(nullptr);
  platform::install_exit_hook(nullptr);
  platform::install_file_system(nullptr);
  reset_run_state();
}

}  // namespace support

// A program run in tmux, a real terminal emulator, so that a test reads the
// screen as a person sees it: wrapped rows, cursor moves applied.
#pragma once

#include <string>
#include <vector>

namespace support {

class TmuxScreen {
 public:
  // Starts `command` (run by the shell) in a detached session of the given
  // size whose server socket lies in `folder`. available() is false, with
  // the reason in why(), where tmux is missing or does not start.
  TmuxScreen(const std::string& folder, const std::string& command, int columns, int rows);
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  bool available() const { return available_; }
  const std::string& why() const { return why_; }

  // Waits until `text` shows on the screen (a minute at most: then false).
  bool await(const std::string& text);
  // The screen's rows as shown, trailing blanks removed.
  std::vector<std::string> rows();
  void type(const std::string& keys);
  void resize(int columns, int rows);

 private:
  std::string tmux(const std::vector<std::string>& arguments);

  std::string program_;
  std::string socket_;
  std::string folder_;
  bool available_ = false;
  std::string why_;
};

}  // namespace support

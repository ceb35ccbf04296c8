#include "support/tmux_screen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/process_runner.h"

namespace support {

TmuxScreen::TmuxScreen(const std::string& folder, const std::string& command, int columns, int rows)
    : program_(find_program("tmux")), socket_(folder + "/tmux.socket"), folder_(folder) {
  if (program_.empty()) {
    why_ = "tmux is missing";
    return;
  }
  // No configuration file; the shell keeps the pane open after the command
  // so that its last screen can be read.
  RunSpec spec;
  spec.arguments = {"-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns),
                    "-y", std::to_string(rows), "-c", folder, command + "; read ende"};
  spec.directory = folder;
  RunResult started = run_program(program_, spec);
  available_ = started.status == 0;
  if (!available_) why_ = "tmux does not start: " + started.errors;
}

TmuxScreen::~TmuxScreen() {
  if (available_) tmux({"kill-server"});
}

std::string TmuxScreen::tmux(const std::vector<std::string>& arguments) {
  RunSpec spec;
  spec.arguments = {"-S", socket_};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.directory = folder_;
  return run_program(program_, spec).output;
}

bool TmuxScreen::await(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tmux({"capture-pane", "-p"}).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::vector<std::string> TmuxScreen::rows() {
  std::string screen = tmux({"capture-pane", "-p"});
  std::vector<std::string> out;
  for (std::size_t at = 0; at < screen.size();) {
    std::size_t end = screen.find('\n', at);
    if (end == std::string::npos) end = screen.size();
    std::string row = screen.substr(at, end - at);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out.push_back(row);
    at = end + 1;
  }
  return out;
}

void TmuxScreen::type(const std::string& keys) { tmux({"send-keys", "-l", keys}); }

void TmuxScreen::resize(int columns, int rows) {
  tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  // tmux may pass the new size on to the pane a little later; the program
  // is signalled when it reaches the pane's terminal. Wait for that, so
  // that what is typed next comes after the change.
  std::string tty = tmux({"display-message", "-p", "#{pane_tty}"});
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (winsize size{}; ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col != columns;) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fd);
}

}  // namespace support
